#include "shield/api.h"

#include "platform/errors.h"
#include "platform/plain_text.h"

#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

namespace ostrelin {

namespace {

constexpr Duration BeginLimit = 15s;
constexpr Duration TextLimit = 30s;

// Unicode white space (and the byte-order mark) as a trimmed data line loses it at either end.
bool isTrimmedSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000
        || c == 0xFEFF;
}

// Decodes the code point at p (valid UTF-8 of `len` bytes).
char32_t decodeAt(const unsigned char *p, int len)
{
    switch (len) {
    case 1:
        return p[0];
    case 2:
        return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    case 3:
        return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    default:
        return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    }
}

int sequenceLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Trims white space at both ends of valid UTF-8.
QByteArrayView trimmed(QByteArrayView s)
{
    const auto *b = reinterpret_cast<const unsigned char *>(s.data());
    const auto *e = b + s.size();
    // A data line's ends are ASCII nearly always: those bytes need no decoding.
    const auto asciiSpace = [](unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; };
    while (b < e) {
        if (*b < 0x80) {
            if (!asciiSpace(*b))
                break;
            ++b;
            continue;
        }
        const int n = sequenceLength(*b);
        if (e - b < n || !isTrimmedSpace(decodeAt(b, n)))
            break;
        b += n;
    }
    while (e > b) {
        if (e[-1] < 0x80) {
            if (!asciiSpace(e[-1]))
                break;
            --e;
            continue;
        }
        const unsigned char *start = e - 1;
        while (start > b && (*start & 0xC0) == 0x80)
            --start;
        if (!isTrimmedSpace(decodeAt(start, int(e - start))))
            break;
        e = start;
    }
    return QByteArrayView(reinterpret_cast<const char *>(b), e - b);
}

// The media type and charset of a Content-Type value, both in lower case.
std::pair<QByteArray, QByteArray> contentType(const QByteArray &value)
{
    const QList<QByteArray> parts = value.split(';');
    QByteArray mime = parts.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || param.first(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray v = param.sliced(eq + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.sliced(1, v.size() - 2);
        charset = v.toLower();
        break;
    }
    return { mime, charset };
}

// The body as UTF-8 JSON text by the response's charset, or none when it does not decode.
std::optional<QByteArray> bodyAsUtf8(const QByteArray &contentTypeValue, const QByteArray &body)
{
    const auto [mime, charset] = contentType(contentTypeValue);
    const bool utf8 = charset.isEmpty() ? mime == "application/json" : (charset == "utf-8" || charset == "utf8");
    if (utf8) {
        if (!isValidUtf8(body))
            return std::nullopt;
        return body;
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            const QString text = decoder.decode(body);
            if (decoder.hasError())
                return std::nullopt;
            return text.toUtf8();
        }
    }
    // No charset, or one this system cannot decode: Latin-1, which decodes any byte.
    return QString::fromLatin1(body).toUtf8();
}

json::bj::object expectObject(std::optional<json::bj::value> v, const char *operation)
{
    if (!v || !v->is_object())
        throw FormatError(QStringLiteral("%1: the shield's answer is not a JSON object").arg(QLatin1String(operation)));
    return std::move(v->get_object());
}

json::bj::array expectArray(std::optional<json::bj::value> v, const char *operation)
{
    if (!v || !v->is_array())
        throw FormatError(QStringLiteral("%1: the shield's answer is not a JSON array").arg(QLatin1String(operation)));
    return std::move(v->get_array());
}

// Every element must be an object.
template <typename Record> QList<Record> recordsOf(json::bj::array array, const char *operation)
{
    QList<Record> out;
    out.reserve(qsizetype(array.size()));
    for (auto &e : array) {
        if (!e.is_object())
            throw FormatError(
                QStringLiteral("%1: an element of the shield's answer is not an object").arg(QLatin1String(operation)));
        out.append(Record(std::move(e.get_object())));
    }
    return out;
}

// Request bodies of text members, keys in the order given. (Not an initializer list: GCC 12 cannot keep one
// in a coroutine frame.)
json::bj::value objectOf(std::string_view k1, const QString &v1)
{
    json::bj::object o;
    o[k1] = json::toJson(v1);
    return o;
}

json::bj::value objectOf(std::string_view k1, const QString &v1, std::string_view k2, const QString &v2)
{
    json::bj::object o;
    o[k1] = json::toJson(v1);
    o[k2] = json::toJson(v2);
    return o;
}

} // namespace

// ---- the stream reader ----

ShieldStreamReader::ShieldStreamReader(qsizetype maxLine)
    : m_lines(maxLine)
{ }

std::optional<ShieldEvent> ShieldStreamReader::parseLine(QByteArrayView line)
{
    static const auto malformed = [] { return FormatError(QStringLiteral("the event stream is not valid UTF-8")); };
    if (!line.startsWith("data:")) {
        if (!isValidUtf8(line))
            throw malformed();
        return std::nullopt;
    }
    const QByteArrayView text = trimmed(line.sliced(5));
    // What the index accepts is valid UTF-8 (it checks every string, and JSON is ASCII outside them), so
    // only the trimmed edges need a check of their own, and the whole line only when it does not parse.
    const qsizetype lead = text.data() - line.data();
    // The edges are nearly always a space or nothing: ASCII needs no decoder.
    const auto validEdge = [](QByteArrayView edge) {
        for (const char c : edge) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return isValidUtf8(edge);
        }
        return true;
    };
    if (!validEdge(line.first(lead)) || !validEdge(line.sliced(lead + text.size())))
        throw malformed();
    // Data that is not a JSON object carries no event.
    auto doc = JsonIndex::parseObject(text.toByteArray());
    if (!doc) {
        if (!isValidUtf8(text))
            throw malformed();
        return std::nullopt;
    }
    return ShieldEvent(std::move(doc));
}

// ---- the event stream ----

struct ShieldEventStream::State
{
    std::unique_ptr<HttpReply> reply;
    ShieldStreamReader reader;
    std::deque<ShieldEvent> queue;
    std::function<void()> onOpen;
    std::optional<Duration> idle;
    Timer idleTimer;
    /// When the shield last sent a line, or the window last began (ms since the epoch).
    qint64 quietSince = 0;
    bool opened = false;
    bool ended = false;
    bool cancelled = false;
    bool reading = false;
    std::exception_ptr error;

    // Events read before the failure are still delivered; the error comes after them.
    void fail(std::exception_ptr e)
    {
        error = std::move(e);
        idleTimer.cancel();
        reply->abort();
    }

    // Silence only counts while the reader waits for the shield: a reader busy elsewhere gets a fresh window.
    // A line only notes its time: the one timer, when it falls due, waits again for what is left of
    // the window, instead of a timer made anew for every event of a busy stream.
    static void armIdle(const std::shared_ptr<State> &self)
    {
        if (!self->idle)
            return;
        self->quietSince = Scheduler::instance().now().toMSecsSinceEpoch();
        if (!self->idleTimer.active())
            waitIdle(self, *self->idle);
    }

    static void waitIdle(const std::shared_ptr<State> &self, Duration wait)
    {
        std::weak_ptr<State> weak = self;
        self->idleTimer = Scheduler::instance().singleShot(wait, [weak] {
            const auto s = weak.lock();
            if (!s || s->cancelled || s->ended || s->error)
                return;
            const Duration limit = *s->idle;
            if (!s->reading) {
                armIdle(s);
                return;
            }
            const Duration quiet(Scheduler::instance().now().toMSecsSinceEpoch() - s->quietSince);
            if (quiet < limit) {
                waitIdle(s, limit - quiet);
                return;
            }
            s->fail(std::make_exception_ptr(
                TimeoutError(QStringLiteral("the event stream was silent for %1 s").arg(limit.count() / 1000.0))));
        });
    }
};

ShieldEventStream::ShieldEventStream(
    std::unique_ptr<HttpReply> reply, std::function<void()> onOpen, std::optional<Duration> idle)
    : m_state(std::make_shared<State>())
{
    m_state->reply = std::move(reply);
    m_state->onOpen = std::move(onOpen);
    m_state->idle = idle;
}

ShieldEventStream &ShieldEventStream::operator=(ShieldEventStream &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

ShieldEventStream::~ShieldEventStream()
{
    cancel();
}

void ShieldEventStream::cancel()
{
    if (!m_state || m_state->cancelled)
        return;
    m_state->cancelled = true;
    m_state->queue.clear();
    m_state->idleTimer.cancel();
    m_state->reply->abort();
}

QCoro::Task<std::optional<ShieldEvent>> ShieldEventStream::next()
{
    auto state = m_state; // the stream object may be moved or destroyed while this waits
    if (!state)
        throw CancelledError();
    co_return co_await nextFrom(std::move(state));
}

QCoro::Task<std::optional<ShieldEvent>> ShieldEventStream::nextFrom(std::shared_ptr<State> s)
{
    if (s->cancelled)
        throw CancelledError();
    if (!s->queue.empty()) {
        ShieldEvent e = std::move(s->queue.front());
        s->queue.pop_front();
        co_return e;
    }
    if (s->error)
        std::rethrow_exception(s->error);
    if (!s->opened) {
        try {
            co_await s->reply->started();
        } catch (...) {
            if (s->cancelled)
                throw CancelledError();
            if (!s->error)
                s->error = std::current_exception();
            throw;
        }
        if (s->cancelled)
            throw CancelledError();
        if (s->reply->status() != 200) {
            s->fail(std::make_exception_ptr(ApiException(s->reply->status(), QStringLiteral("Flux indisponible"))));
            std::rethrow_exception(s->error);
        }
        s->opened = true;
        State::armIdle(s);
        if (s->onOpen)
            s->onOpen();
        if (s->cancelled)
            throw CancelledError();
    }
    const auto enqueue = [&s](ShieldEvent &&e) { s->queue.push_back(std::move(e)); };
    for (;;) {
        if (!s->queue.empty()) {
            ShieldEvent e = std::move(s->queue.front());
            s->queue.pop_front();
            co_return e;
        }
        if (s->error)
            std::rethrow_exception(s->error);
        if (s->ended)
            co_return std::nullopt;
        std::optional<QByteArray> chunk;
        s->reading = true;
        try {
            chunk = co_await s->reply->read();
        } catch (...) {
            s->reading = false;
            if (s->cancelled)
                throw CancelledError();
            if (!s->error)
                s->fail(std::current_exception());
            std::rethrow_exception(s->error);
        }
        s->reading = false;
        if (s->cancelled)
            throw CancelledError();
        if (s->error)
            std::rethrow_exception(s->error);
        qsizetype lines = 0;
        try {
            lines = chunk ? s->reader.feed(*chunk, enqueue) : s->reader.finish(enqueue);
        } catch (const FormatError &) {
            s->fail(std::current_exception());
            continue;
        }
        if (!chunk) {
            s->ended = true;
            s->idleTimer.cancel();
        } else if (lines > 0) {
            State::armIdle(s);
        }
    }
}

// ---- the client ----

ShieldApi::ShieldApi(QString url, QString key, const HttpClientFactory &clients)
    : ShieldApi(url, std::move(key), makeHttpClient(clients, url))
{ }

ShieldApi::ShieldApi(QString url, QString key, std::unique_ptr<HttpClient> client)
    : m_url(std::move(url))
    , m_key(std::move(key))
    , m_client(std::move(client))
{ }

ShieldApi::~ShieldApi()
{
    // Fails what still runs, so no reply is left pointing at a client that is gone.
    close();
}

void ShieldApi::close()
{
    m_client->close();
}

HttpRequest ShieldApi::request(const QByteArray &method, const QString &path) const
{
    // The key comes from a pairing code: a line break in it would let it write headers of its own.
    const QByteArray key = m_key.toUtf8();
    if (std::any_of(key.begin(), key.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }))
        throw FormatError(QStringLiteral("the access key of this shield holds a line break"));
    HttpRequest req;
    req.method = method;
    req.url = QUrl(m_url + path);
    req.headers = { { "Authorization", "Bearer " + key }, { "Accept", "application/json" } };
    return req;
}

QCoro::Task<std::optional<json::bj::value>> ShieldApi::sendJson(
    QByteArray method, QString path, std::optional<json::bj::value> body)
{
    HttpRequest req = request(method, path);
    if (body) {
        req.setHeader("Content-Type", "application/json; charset=utf-8");
        req.body = json::serialize(*body);
    }
    req.beginTimeout = BeginLimit;
    const HttpResponse response = co_await fetch(*m_client, std::move(req));
    if (response.status == 204)
        co_return std::nullopt;
    std::optional<json::bj::value> result;
    if (const auto text = bodyAsUtf8(response.header("Content-Type"), response.body); text && !text->isEmpty())
        result = json::parse(QByteArrayView(*text));
    // A redirect is never followed (the key must not travel to another address), so it is a refusal too.
    if (response.status < 300)
        co_return result;
    if (result && result->is_object()) {
        if (const auto *error = result->get_object().if_contains("error"); error && error->is_string())
            throw ApiException(response.status, plaintext::shown(json::toQString(error->get_string())));
    }
    throw ApiException(response.status, QStringLiteral("Erreur ") + QString::number(response.status));
}

QCoro::Task<std::optional<json::bj::value>> ShieldApi::_optional(QString path)
{
    try {
        co_return co_await sendJson("GET", std::move(path), std::nullopt);
    } catch (const ApiException &e) {
        if (e.status != 404 && e.status != 405)
            throw;
    }
    co_return std::nullopt;
}

QCoro::Task<QString> ShieldApi::incidentText(QString path)
{
    const std::shared_ptr<HttpReply> reply = m_client->send(request("GET", path));
    auto timedOut = std::make_shared<bool>(false);
    const Timer deadline = Scheduler::instance().singleShot(TextLimit, [weak = std::weak_ptr(reply), timedOut] {
        if (const auto r = weak.lock()) {
            *timedOut = true;
            r->abort();
        }
    });
    int status = 0;
    QByteArray body;
    try {
        co_await reply->started();
        status = reply->status();
        body = co_await reply->readAll();
    } catch (const CancelledError &) {
        if (*timedOut)
            throw TimeoutError(QStringLiteral("no complete answer within 30 s"));
        throw;
    }
    if (status != 200)
        throw ApiException(status, QStringLiteral("Export impossible (") + QString::number(status) + QLatin1Char(')'));
    if (!isValidUtf8(body))
        throw FormatError(QStringLiteral("the export is not valid UTF-8"));
    co_return exportText(body);
}

QCoro::Task<QList<ShieldEvent>> ShieldApi::events()
{
    co_return recordsOf<ShieldEvent>(
        expectArray(co_await sendJson("GET", "/api/events", std::nullopt), "events"), "events");
}

ShieldEventStream ShieldApi::stream(std::function<void()> onOpen, std::optional<Duration> idle)
{
    HttpRequest req;
    try {
        req = request("GET", QStringLiteral("/api/stream"));
    } catch (const FormatError &) {
        // Reported by the sequence itself, like any other failure to open it.
        auto [reply, feed] = HttpReply::create();
        feed->fail(std::current_exception());
        return ShieldEventStream(std::move(reply), std::move(onOpen), idle);
    }
    req.setHeader("Accept", "text/event-stream");
    req.stream = true;
    return ShieldEventStream(m_client->send(std::move(req)), std::move(onOpen), idle);
}

QCoro::Task<Overview> ShieldApi::overview()
{
    co_return Overview(expectObject(co_await sendJson("GET", "/api/overview", std::nullopt), "overview"));
}

QCoro::Task<GeoData> ShieldApi::geo(QString range)
{
    co_return GeoData(expectObject(co_await sendJson("GET", "/api/geo?range=" + range, std::nullopt), "geo"));
}

QCoro::Task<QString> ShieldApi::worldMap()
{
    HttpRequest req;
    req.url = QUrl(m_url + QStringLiteral("/assets/world.svg"));
    req.beginTimeout = BeginLimit;
    const HttpResponse response = co_await fetch(*m_client, std::move(req));
    if (response.status != 200)
        throw ApiException(response.status, QStringLiteral("Carte indisponible"));
    if (!isValidUtf8(response.body))
        throw FormatError(QStringLiteral("the world map is not valid UTF-8"));
    co_return QString::fromUtf8(response.body);
}

QCoro::Task<QList<Actor>> ShieldApi::actors()
{
    co_return recordsOf<Actor>(
        expectArray(co_await sendJson("GET", "/api/actors?limit=100", std::nullopt), "actors"), "actors");
}

QCoro::Task<QList<Ban>> ShieldApi::bans()
{
    co_return recordsOf<Ban>(expectArray(co_await sendJson("GET", "/api/bans", std::nullopt), "bans"), "bans");
}

QCoro::Task<void> ShieldApi::ban(QString actor, QString duration)
{
    co_await sendJson("POST", "/api/bans", objectOf("actor", actor, "duration", duration));
}

QCoro::Task<void> ShieldApi::unban(QString actor)
{
    co_await sendJson("DELETE", "/api/bans/" + pathSegment(actor), std::nullopt);
}

QCoro::Task<std::optional<Approvals>> ShieldApi::approvals()
{
    auto v = co_await _optional("/api/approvals");
    if (!v || !v->is_object())
        co_return std::nullopt;
    co_return Approvals(std::move(v->get_object()));
}

QCoro::Task<void> ShieldApi::decide(QString id, bool approve)
{
    const QString path = "/api/approvals/" + pathSegment(id) + (approve ? "/approve" : "/reject");
    co_await sendJson("POST", path, std::nullopt);
}

QCoro::Task<QList<InternalNet>> ShieldApi::internal()
{
    auto v = co_await _optional("/api/internal");
    QList<InternalNet> out;
    if (!v || !v->is_array())
        co_return out;
    for (auto &e : v->get_array()) {
        if (e.is_object())
            out.append(InternalNet(std::move(e.get_object())));
    }
    co_return out;
}

QCoro::Task<void> ShieldApi::internalAccept(QString id, QString kind, QString value)
{
    co_await sendJson("POST", "/api/internal/" + pathSegment(id) + "/accept", objectOf("kind", kind, "value", value));
}

QCoro::Task<void> ShieldApi::internalRelearn(QString id)
{
    co_await sendJson(
        "POST", "/api/internal/" + pathSegment(id) + "/relearn", objectOf("duration", QStringLiteral("24h")));
}

QCoro::Task<void> ShieldApi::internalValidate(QString id)
{
    co_await sendJson("POST", "/api/internal/" + pathSegment(id) + "/validate", std::nullopt);
}

QCoro::Task<std::optional<IssuerHealth>> ShieldApi::issuer()
{
    auto v = co_await _optional("/api/issuer");
    if (!v || !v->is_object())
        co_return std::nullopt;
    co_return IssuerHealth(std::move(v->get_object()));
}

QCoro::Task<json::bj::object> ShieldApi::me()
{
    co_return expectObject(co_await sendJson("GET", "/api/me", std::nullopt), "me");
}

QCoro::Task<Prefs> ShieldApi::savePrefs(Prefs prefs)
{
    co_return Prefs::fromJson(expectObject(co_await sendJson("PUT", "/api/me/prefs", prefs.toJson()), "savePrefs"));
}

QCoro::Task<void> ShieldApi::test()
{
    co_await sendJson("POST", "/api/me/test", std::nullopt);
}

QCoro::Task<void> ShieldApi::unpair()
{
    co_await sendJson("DELETE", "/api/me", std::nullopt);
}

QCoro::Task<void> ShieldApi::registerPushToken(QString token)
{
    co_await sendJson("PUT", "/api/me/push-token", objectOf("push_token", token));
}

} // namespace ostrelin

#include "shield/demo.h"

#include "platform/errors.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace ostrelin {

namespace bj = json::bj;

namespace {

const QString DemoMessage = QStringLiteral(
    "Mode démonstration : cette action n'est pas enregistrée. Associez votre propre bouclier pour l'utiliser.");
const QString DraftText = QStringLiteral(
    "Mode démonstration : le brouillon de déclaration est généré à partir du registre de votre propre bouclier.");

// A quoted ISO 8601 UTC date-time; the quotes keep it from matching inside longer texts.
const QRegularExpression &isoPattern()
{
    static const QRegularExpression re(QStringLiteral("\"(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(?:\\.\\d+)?Z)\""));
    return re;
}

QDateTime parseIso(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (t.isValid())
        t = t.toUTC();
    return t;
}

QString isoUtc(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QString text(const bj::object &o, std::string_view key)
{
    const auto *v = o.if_contains(key);
    return v && v->is_string() ? json::toQString(v->get_string()) : QString();
}

double number(const bj::object &o, std::string_view key)
{
    const auto *v = o.if_contains(key);
    return v && v->is_number() ? v->to_number<double>() : 0.0;
}

void removeBans(bj::array &bans, const QString &actor)
{
    const bj::string key = json::toJson(actor);
    bans.erase(std::remove_if(bans.begin(), bans.end(),
                   [&](const bj::value &b) {
                       const auto *o = b.if_object();
                       const auto *a = o ? o->if_contains("actor") : nullptr;
                       return a && a->is_string() && a->get_string() == key;
                   }),
        bans.end());
}

} // namespace

bool isDemoUrl(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    return parsed.host() == QUrl(QString(DemoUrl)).host();
}

Shield demoShield()
{
    Shield s;
    s.id = QString(DemoUrl) + QStringLiteral("#demo");
    s.url = QString(DemoUrl);
    s.name = QStringLiteral("Boutique de démonstration");
    s.install_id = QStringLiteral("demo");
    s.device_id = QStringLiteral("demo");
    // Not a secret: the demo client never looks at it, but a stored shield needs a key.
    s.key = QStringLiteral("demo-access");
    s.kind = QStringLiteral("shield");
    return s;
}

// ---- DemoData ----

QByteArray DemoData::loadResource(const QString &name)
{
    QFile file(QStringLiteral(":/assets/demo/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("demo file %1 is missing").arg(name));
    return file.readAll();
}

DemoData::DemoData(Loader loader)
    : m_loader(std::move(loader))
{
    m_prefs["throttle"] = false;
    m_prefs["challenge"] = false;
    m_prefs["block"] = true;
    m_prefs["ban"] = true;
    m_prefs["money"] = true;
}

std::shared_ptr<DemoData> DemoData::shared()
{
    static const std::shared_ptr<DemoData> instance = std::make_shared<DemoData>();
    return instance;
}

QByteArray DemoData::raw(const QString &name)
{
    if (auto it = m_cache.find(name); it != m_cache.end())
        return it->second;
    QByteArray content = m_loader(name);
    if (!m_shiftMs)
        m_shiftMs = computeShift(QString::fromUtf8(m_loader(QStringLiteral("events.json"))));
    if (name.endsWith(QLatin1String(".json")))
        content = shiftTimes(QString::fromUtf8(content)).toUtf8();
    m_cache.emplace(name, content);
    return content;
}

bj::value DemoData::json(const QString &name)
{
    auto value = json::parse(raw(name));
    if (!value)
        throw FormatError(QStringLiteral("demo file %1 is not JSON").arg(name));
    return std::move(*value);
}

qint64 DemoData::computeShift(const QString &events)
{
    QDateTime latest;
    auto it = isoPattern().globalMatch(events);
    while (it.hasNext()) {
        const QDateTime t = parseIso(it.next().captured(1));
        if (t.isValid() && (!latest.isValid() || t > latest))
            latest = t;
    }
    if (!latest.isValid())
        return 0;
    const QDateTime target = Scheduler::instance().now().toUTC().addSecs(-180);
    return latest.msecsTo(target);
}

QString DemoData::shiftTimes(const QString &text) const
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype last = 0;
    auto it = isoPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QDateTime t = parseIso(m.captured(1));
        if (!t.isValid())
            continue; // not a real date (a month 13): left as it was
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        out += u'"' + isoUtc(t.addMSecs(*m_shiftMs)) + u'"';
        last = m.capturedEnd(0);
    }
    out += QStringView(text).mid(last);
    return out;
}

void DemoData::seedBans()
{
    if (m_seeded)
        return;
    // Set before reading: a failed read must not make a later request seed a second time.
    m_seeded = true;
    const bj::value actors = json(QStringLiteral("actors.json"));
    const auto *list = actors.if_array();
    if (!list)
        return;
    const QDateTime until = Scheduler::instance().now().toUTC().addSecs(6 * 3600);
    int added = 0;
    for (const auto &a : *list) {
        if (added == 3)
            break;
        const auto *o = a.if_object();
        if (!o || text(*o, "kind") == QLatin1String("fp"))
            continue;
        bj::object ban;
        ban["actor"] = json::toJson(text(*o, "actor"));
        ban["reason"] = json::toJson(
            QStringLiteral("Score %1 : scan offensif et injection SQL").arg(std::llround(number(*o, "score"))));
        ban["until"] = json::toJson(isoUtc(until));
        ban["manual"] = false;
        ban["country"] = "DE";
        m_bans.push_back(std::move(ban));
        ++added;
    }
}

// ---- DemoClient ----

namespace {

const HttpHeaders JsonHeaders = { { "content-type", "application/json" } };

} // namespace

DemoClient::DemoClient(std::shared_ptr<DemoData> data, std::optional<quint32> seed)
    : m_data(std::move(data))
    , m_random(seed ? QRandomGenerator(*seed) : QRandomGenerator::securelySeeded())
{ }

DemoClient::~DemoClient()
{
    stopAll();
}

std::unique_ptr<HttpReply> DemoClient::send(HttpRequest request)
{
    if (m_closed) {
        auto [reply, feed] = HttpReply::create();
        feed->fail(std::make_exception_ptr(NetworkError(QStringLiteral("the demo client is closed"))));
        return std::move(reply);
    }
    try {
        m_data->seedBans();
        if (request.url.path(QUrl::FullyEncoded) == QLatin1String("/api/stream"))
            return openStream();
        Answer answer = route(request);
        auto [reply, feed] = HttpReply::create();
        feed->head(answer.status, std::move(answer.headers));
        feed->data(std::move(answer.body));
        feed->end();
        return std::move(reply);
    } catch (...) {
        auto [reply, feed] = HttpReply::create();
        feed->fail(std::current_exception());
        return std::move(reply);
    }
}

DemoClient::Answer DemoClient::route(const HttpRequest &request)
{
    const auto asJson = [](const bj::value &value) { return Answer { 200, JsonHeaders, json::serialize(value) }; };
    const auto ok = [](const QByteArray &body, const QByteArray &type) {
        return Answer { 200, { { "content-type", type } }, body };
    };
    const auto empty = [] { return Answer { 204, {}, {} }; };
    const auto error = [](int status, const QString &message) {
        bj::object o;
        o["error"] = json::toJson(message);
        return Answer { status, JsonHeaders, json::serialize(o) };
    };

    // The encoded path, so that an identifier holding "%2F" stays one segment until decoded.
    const QString path = request.url.path(QUrl::FullyEncoded);
    const QByteArray method = request.method.toUpper();
    std::optional<bj::value> body;
    if (request.body && !request.body->isEmpty())
        body = json::parse(*request.body); // a body that is not JSON counts as none
    const auto rest = [&](QLatin1String prefix) { return QUrl::fromPercentEncoding(path.mid(prefix.size()).toUtf8()); };
    const bool get = method == "GET";

    if (path == QLatin1String("/assets/world.svg"))
        return ok(m_data->raw(QStringLiteral("world.svg")), "image/svg+xml");

    if (get && path == QLatin1String("/api/overview")) {
        bj::value v = m_data->json(QStringLiteral("overview.json"));
        if (auto *o = v.if_object()) {
            (*o)["bans_active"] = std::int64_t(m_data->bans().size());
            (*o)["uptime"] = "6j 4h";
        }
        return asJson(v);
    }
    if (get && path == QLatin1String("/api/actors"))
        return asJson(m_data->json(QStringLiteral("actors.json")));
    if (get && path == QLatin1String("/api/events"))
        return asJson(m_data->json(QStringLiteral("events.json")));
    if (get && path == QLatin1String("/api/geo")) {
        bj::value v = m_data->json(QStringLiteral("geo.json"));
        if (auto *o = v.if_object()) {
            const QUrlQuery query(request.url);
            const QString range = query.hasQueryItem(QStringLiteral("range"))
                ? query.queryItemValue(QStringLiteral("range"), QUrl::FullyDecoded)
                : QStringLiteral("24h");
            (*o)["range"] = json::toJson(range);
        }
        return asJson(v);
    }
    if (get && path == QLatin1String("/api/bans"))
        return asJson(m_data->bans());
    if (method == "POST" && path == QLatin1String("/api/bans")) {
        QString actor;
        if (const auto *o = body ? body->if_object() : nullptr)
            actor = text(*o, "actor");
        if (actor.isEmpty())
            return error(400, QStringLiteral("actor manquant"));
        removeBans(m_data->bans(), actor);
        bj::object ban;
        ban["actor"] = json::toJson(actor);
        ban["reason"] = json::toJson(QStringLiteral("Bannissement manuel"));
        ban["manual"] = true;
        ban["until"] = json::toJson(isoUtc(Scheduler::instance().now().addSecs(24 * 3600)));
        m_data->bans().push_back(std::move(ban));
        return empty();
    }
    if (get && path == QLatin1String("/api/approvals"))
        return asJson(m_data->json(QStringLiteral("approvals.json")));
    if (get && path == QLatin1String("/api/issuer"))
        return asJson(m_data->json(QStringLiteral("issuer.json")));
    if (get && path == QLatin1String("/api/internal"))
        return asJson(m_data->json(QStringLiteral("internal.json")));
    if (get && path == QLatin1String("/api/incidents"))
        return asJson(m_data->json(QStringLiteral("incidents.json")));
    if (get && path == QLatin1String("/api/me")) {
        bj::object device;
        device["id"] = "demo";
        device["name"] = json::toJson(QStringLiteral("Démonstration"));
        device["prefs"] = m_data->prefs();
        bj::object me;
        me["device"] = std::move(device);
        me["notifications"] = true;
        return asJson(me);
    }
    if (method == "PUT" && path == QLatin1String("/api/me/prefs")) {
        if (const auto *o = body ? body->if_object() : nullptr)
            m_data->prefs() = *o;
        return asJson(m_data->prefs());
    }
    if (method == "PUT" && path == QLatin1String("/api/me/push-token"))
        return empty();
    if (method == "POST" && path == QLatin1String("/api/me/test"))
        return empty();
    if (method == "DELETE" && path == QLatin1String("/api/me"))
        return empty();
    if (method == "DELETE" && path.startsWith(QLatin1String("/api/bans/"))) {
        removeBans(m_data->bans(), rest(QLatin1String("/api/bans/")));
        return empty();
    }
    if (get && path.startsWith(QLatin1String("/api/incidents/"))) {
        if (path.endsWith(QLatin1String("/draft")) || path.endsWith(QLatin1String("/export")))
            return ok(DraftText.toUtf8(), "text/plain");
        const bj::string id = json::toJson(rest(QLatin1String("/api/incidents/")));
        const bj::value reg = m_data->json(QStringLiteral("incidents.json"));
        const auto *o = reg.if_object();
        const auto *list = o ? o->if_contains("incidents") : nullptr;
        if (list && list->is_array()) {
            for (const auto &inc : list->get_array()) {
                const auto *io = inc.if_object();
                const auto *v = io ? io->if_contains("id") : nullptr;
                if (v && v->is_string() && v->get_string() == id)
                    return asJson(inc);
            }
        }
        return error(404, QStringLiteral("incident inconnu"));
    }
    return error(403, DemoMessage);
}

std::unique_ptr<HttpReply> DemoClient::openStream()
{
    const bj::value events = m_data->json(QStringLiteral("events.json"));
    bj::array list;
    if (const auto *a = events.if_array()) {
        for (const auto &e : *a) {
            if (e.is_object())
                list.push_back(e);
        }
    }
    auto [reply, feed] = HttpReply::create();
    feed->head(200, { { "content-type", "text/event-stream" } });
    const quint64 id = m_nextStream++;
    // Cleared by the feed itself once the stream fails or ends, so it never outlives this client.
    feed->setAbortHandler([this, id] { m_streams.erase(id); });
    std::weak_ptr<HttpReplyFeed> weak = feed;
    Timer timer = Scheduler::instance().periodic(
        Tick, [this, weak, events = std::make_shared<const bj::array>(std::move(list))] { tick(weak, *events); });
    m_streams.emplace(id, Stream { weak, std::move(timer) });
    return std::move(reply);
}

void DemoClient::tick(const std::weak_ptr<HttpReplyFeed> &weak, const bj::array &events)
{
    const auto feed = weak.lock();
    // A reader that stopped reading gets no more: its unread events would pile up for ever.
    if (events.empty() || !feed || !feed->wantsData())
        return;
    bj::object event = events[m_random.bounded(quint32(events.size()))].get_object();
    event["time"] = json::toJson(isoUtc(Scheduler::instance().now()));
    feed->data("data: " + json::serialize(event) + "\n\n");
}

void DemoClient::stopAll()
{
    auto streams = std::exchange(m_streams, {});
    for (auto &[id, stream] : streams) {
        stream.timer.cancel();
        if (auto feed = stream.feed.lock())
            feed->fail(std::make_exception_ptr(NetworkError(QStringLiteral("the demo client is closed"))));
    }
}

void DemoClient::close()
{
    m_closed = true;
    stopAll();
}

} // namespace ostrelin

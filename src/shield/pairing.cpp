#include "shield/pairing.h"

#include "platform/errors.h"
#include "platform/http_client.h"
#include "platform/plain_text.h"

#include <QList>

namespace ostrelin::pairing {

namespace bj = json::bj;

namespace {

QString notACodeText()
{
    return QStringLiteral("Ce n'est pas un code Quellmarch.");
}

QString notHttpsText()
{
    return QStringLiteral("Ce tableau de bord n'est pas joignable en HTTPS. Ouvrez-le sur son adresse publique "
                          "(https://…) avant d'afficher le code.");
}

QString expiredText()
{
    return QStringLiteral("Ce code a expiré ou a déjà servi. Affichez-en un nouveau sur le tableau de bord.");
}

// The answer holds an id and a key: anything far larger is not a pairing answer.
constexpr qsizetype AnswerLimit = 1 << 20;

bool isOne(const bj::value *v)
{
    if (!v)
        return false;
    switch (v->kind()) {
    case bj::kind::int64:
        return v->get_int64() == 1;
    case bj::kind::uint64:
        return v->get_uint64() == 1;
    case bj::kind::double_:
        return v->get_double() == 1.0;
    default:
        return false;
    }
}

QString text(const bj::object &o, std::string_view key)
{
    const bj::value *v = o.if_contains(key);
    return v && v->is_string() ? json::toQString(v->get_string()) : QString();
}

std::optional<bj::object> codeObject(const QString &text)
{
    auto parsed = json::parse(pairText(text).toUtf8());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return std::move(parsed->as_object());
}

// Closes the pairing call's own client on every way out of the call.
class ClientCloser
{
public:
    explicit ClientCloser(HttpClient &client)
        : m_client(client)
    { }
    ClientCloser(const ClientCloser &) = delete;
    ClientCloser &operator=(const ClientCloser &) = delete;
    ~ClientCloser() { m_client.close(); }

private:
    HttpClient &m_client;
};

// Sends `request` and reads the whole answer, all within `limit`: a server that begins its answer
// in time and then trickles the body must not hold the pairing screen for ever.
QCoro::Task<HttpResponse> fetchWithin(HttpClient &client, HttpRequest request, Duration limit)
{
    std::unique_ptr<HttpReply> reply = client.send(std::move(request));
    bool expired = false;
    Timer deadline = Scheduler::instance().singleShot(limit, [&expired, r = reply.get()] {
        expired = true;
        r->abort();
    });
    HttpResponse response;
    try {
        co_await reply->started();
        response.status = reply->status();
        response.headers = reply->headers();
        response.body = co_await reply->readAll(AnswerLimit);
    } catch (...) {
        if (expired)
            throw TimeoutError(QStringLiteral("no complete pairing answer within %1 s").arg(limit.count() / 1000));
        throw;
    }
    co_return response;
}

} // namespace

QString pairText(const QString &text)
{
    QString s = text;
    s.replace(QChar(0x201C), QLatin1Char('"'));
    s.replace(QChar(0x201D), QLatin1Char('"'));
    s.replace(QChar(0x201E), QLatin1Char('"'));
    s = s.trimmed();
    const qsizetype open = s.indexOf(QLatin1Char('{'));
    const qsizetype close = s.lastIndexOf(QLatin1Char('}'));
    if (open >= 0 && close > open)
        return s.mid(open, close - open + 1);
    return s;
}

bool looksLikePairCode(const QString &text)
{
    const auto o = codeObject(text);
    if (!o)
        return false;
    const bj::value *c = o->if_contains("c");
    return isOne(o->if_contains("v")) && c && c->is_string();
}

PairPayload parsePairPayload(const QString &text)
{
    const auto o = codeObject(text);
    if (!o)
        throw FormatError(notACodeText());
    const QString u = pairing::text(*o, "u");
    const QString c = pairing::text(*o, "c");
    if (!isOne(o->if_contains("v")) || u.isEmpty() || c.size() != 32)
        throw FormatError(notACodeText());
    const QUrl url(u, QUrl::StrictMode);
    if (!url.isValid() || !allowedUrl(url))
        throw FormatError(notHttpsText());

    PairPayload p;
    p.url = u;
    while (p.url.endsWith(QLatin1Char('/')))
        p.url.chop(1);
    p.code = c;
    p.name = pairing::text(*o, "n");
    p.install = pairing::text(*o, "i");
    p.kind = pairing::text(*o, "k") == QLatin1String("cloud") ? QStringLiteral("cloud") : QStringLiteral("shield");
    return p;
}

bool allowedUrl(const QUrl &uri)
{
    return uri.scheme() == QLatin1String("https") && !uri.host().isEmpty();
}

// The shields know "macos" as the desktop platform; this build sends it on every desktop, since without
// a push token the value only names the kind of device. The proposed device name follows the real system.
QString platformName()
{
    return QStringLiteral("macos");
}

QString deviceLabel()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("Mac");
#else
    return QStringLiteral("PC");
#endif
}

QString deviceNoun()
{
    return QStringLiteral("cet ordinateur");
}

QString pasteLabel()
{
    return QStringLiteral("Coller le code de jumelage");
}

QCoro::Task<bj::object> pair(HttpClientFactory clients, PairPayload payload, QByteArray publicKey, QString name,
    QString platform, QString pushToken)
{
    if (publicKey.size() != 32)
        throw FormatError(QStringLiteral("device public key of %1 bytes, 32 expected").arg(publicKey.size()));

    bj::object body;
    body["code"] = json::toJson(payload.code);
    body["name"] = json::toJson(name);
    body["platform"] = json::toJson(platform);
    body["push_token"] = json::toJson(pushToken);
    body["public_key"] = json::toJson(QString::fromLatin1(publicKey.toBase64()));

    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(payload.url + QStringLiteral("/api/pair"));
    request.setHeader("Content-Type", "application/json");
    request.body = json::serialize(body);

    const std::unique_ptr<HttpClient> client = makeHttpClient(clients, payload.url);
    const ClientCloser closer(*client);
    const HttpResponse response = co_await fetchWithin(*client, std::move(request), PairTimeout);

    std::optional<bj::value> answer;
    if (!response.body.isEmpty()) {
        answer = json::parse(response.body);
        if (!answer)
            throw FormatError(QStringLiteral("pairing answer (status %1) is not JSON").arg(response.status));
    }
    if (response.status == 403)
        throw ApiException(403, expiredText());
    if (response.status != 201) {
        const bj::object *o = answer ? answer->if_object() : nullptr;
        const bj::value *error = o ? o->if_contains("error") : nullptr;
        throw ApiException(response.status,
            error && error->is_string() ? plaintext::shown(json::toQString(error->get_string()))
                                        : QStringLiteral("Association impossible (%1)").arg(response.status));
    }
    if (!answer || !answer->is_object())
        throw FormatError(QStringLiteral("pairing answer is not a JSON object"));
    co_return std::move(answer->as_object());
}

} // namespace ostrelin::pairing

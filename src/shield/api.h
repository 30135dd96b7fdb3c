#pragma once

#include "common/json.h"
#include "incidents/incident_routes.h"
#include "incidents/incident_transport.h"
#include "platform/http_client.h"
#include "platform/line_reader.h"
#include "platform/scheduler.h"
#include "shield/models.h"
#include "shield/pairing.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace ostrelin {

/// Turns the body of a shield's live stream into events, chunk by chunk: lines end at LF, CR or CRLF;
/// each "data:" line holds one JSON object; other lines, and data that is not a JSON object, are skipped.
/// Malformed UTF-8 and a line longer than the cap fail with FormatError.
class ShieldStreamReader
{
public:
    explicit ShieldStreamReader(qsizetype maxLine = LineSplitter::DefaultMaxLine);
    ShieldStreamReader(const ShieldStreamReader &) = delete;
    ShieldStreamReader &operator=(const ShieldStreamReader &) = delete;

    /// Reads one chunk, calling `onEvent(ShieldEvent &&)` for each event it completes; returns the number
    /// of lines it completed.
    template <typename F> qsizetype feed(QByteArrayView chunk, F &&onEvent)
    {
        qsizetype lines = 0;
        m_lines.feed(chunk, [&](QByteArrayView line) {
            ++lines;
            if (auto event = parseLine(line))
                onEvent(std::move(*event));
        });
        return lines;
    }

    /// The end of the body: reads the unterminated last line, if there is one; returns the lines read (0 or 1).
    template <typename F> qsizetype finish(F &&onEvent)
    {
        if (m_lines.pending().isEmpty())
            return 0;
        auto event = parseLine(m_lines.pending());
        m_lines.reset();
        if (event)
            onEvent(std::move(*event));
        return 1;
    }

    /// The event of one line without its line end, or none for a line that carries no event.
    [[nodiscard]] std::optional<ShieldEvent> parseLine(QByteArrayView line);

private:
    LineSplitter m_lines;
};

/// The live event sequence of one shield. Read it with next() until it ends (none), fails or is cancelled;
/// one reader at a time. It may outlive nothing but its ShieldApi's client.
class ShieldEventStream
{
public:
    /// How long a stream may go without a line before its readers take it as broken. Every line counts,
    /// comments and blank lines included: keep-alive comments are how a quiet shield shows it is there.
    static constexpr Duration Silence = std::chrono::seconds(70);

    ShieldEventStream(std::unique_ptr<HttpReply> reply, std::function<void()> onOpen, std::optional<Duration> idle);
    ShieldEventStream(ShieldEventStream &&) noexcept = default;
    ShieldEventStream &operator=(ShieldEventStream &&other) noexcept;
    ShieldEventStream(const ShieldEventStream &) = delete;
    ShieldEventStream &operator=(const ShieldEventStream &) = delete;
    /// Cancels the stream.
    ~ShieldEventStream();

    /// The next event; none when the shield ended the stream. Throws ApiException(status, "Flux indisponible")
    /// when the shield refuses the stream, TimeoutError when no line came for the idle limit, FormatError for
    /// malformed UTF-8 or an overlong line, the client's error on a network failure, and CancelledError once
    /// cancel() was called. After a failure, every call throws the same error again.
    [[nodiscard]] QCoro::Task<std::optional<ShieldEvent>> next();
    /// Closes the connection at once; nothing is delivered afterwards.
    void cancel();

private:
    struct State;
    static QCoro::Task<std::optional<ShieldEvent>> nextFrom(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

/// The HTTP client of one paired shield. It owns its client and closes it when closed or destroyed.
/// Calls may overlap; nothing is cached between them.
class ShieldApi final : public IncidentTransport
{
public:
    /// The client comes from `clients` (see makeHttpClient): the demo client for the demo sentinel,
    /// the network otherwise.
    ShieldApi(QString url, QString key, const HttpClientFactory &clients);
    ShieldApi(QString url, QString key, std::unique_ptr<HttpClient> client);
    ~ShieldApi() override;
    ShieldApi(const ShieldApi &) = delete;
    ShieldApi &operator=(const ShieldApi &) = delete;

    [[nodiscard]] const QString &url() const { return m_url; }
    [[nodiscard]] const QString &key() const { return m_key; }

    /// Closes the client: running requests fail with its error.
    void close();

    /// The JSON transport: bearer key, 15 s for the response to begin; none for 204, an empty body or a body
    /// that does not decode or parse; ApiException for a status of 400 or more (the `error` text of the body,
    /// else "Erreur " + status).
    [[nodiscard]] QCoro::Task<std::optional<json::bj::value>> sendJson(
        QByteArray method, QString path, std::optional<json::bj::value> body) override;
    /// GET url + path with the bearer key, 30 s for the whole response; the UTF-8 body on 200, otherwise
    /// ApiException(status, "Export impossible (" + status + ")").
    [[nodiscard]] QCoro::Task<QString> incidentText(QString path) override;

    /// The recent events, oldest first.
    [[nodiscard]] QCoro::Task<QList<ShieldEvent>> events();
    /// Opens the live event stream at once; `onOpen` runs when the shield accepted it. With `idle`, the
    /// sequence fails with TimeoutError when no line came for that long.
    [[nodiscard]] ShieldEventStream stream(
        std::function<void()> onOpen = {}, std::optional<Duration> idle = std::nullopt);
    [[nodiscard]] QCoro::Task<Overview> overview();
    /// Attacks by country; `range` ("15m", "1h", "6h", "24h") is sent as it is.
    [[nodiscard]] QCoro::Task<GeoData> geo(QString range);
    /// The world map drawing, fetched without the key.
    [[nodiscard]] QCoro::Task<QString> worldMap();
    [[nodiscard]] QCoro::Task<QList<Actor>> actors();
    [[nodiscard]] QCoro::Task<QList<Ban>> bans();
    [[nodiscard]] QCoro::Task<void> ban(QString actor, QString duration);
    [[nodiscard]] QCoro::Task<void> unban(QString actor);
    /// None when the shield does not offer approvals.
    [[nodiscard]] QCoro::Task<std::optional<Approvals>> approvals();
    [[nodiscard]] QCoro::Task<void> decide(QString id, bool approve);
    /// Empty when the shield does not offer internal networks.
    [[nodiscard]] QCoro::Task<QList<InternalNet>> internal();
    [[nodiscard]] QCoro::Task<void> internalAccept(QString id, QString kind, QString value);
    [[nodiscard]] QCoro::Task<void> internalRelearn(QString id);
    [[nodiscard]] QCoro::Task<void> internalValidate(QString id);
    /// None when the shield does not offer the issuer check.
    [[nodiscard]] QCoro::Task<std::optional<IssuerHealth>> issuer();
    /// This device as the shield knows it (`device` with `name` and `prefs`, and `notifications`).
    [[nodiscard]] QCoro::Task<json::bj::object> me();
    /// Stores the alert preferences; the result is what the shield stored.
    [[nodiscard]] QCoro::Task<Prefs> savePrefs(Prefs prefs);
    /// Asks the shield for a test notification.
    [[nodiscard]] QCoro::Task<void> test();
    /// Makes the shield forget this device.
    [[nodiscard]] QCoro::Task<void> unpair();
    /// Tells the shield this device's push token.
    [[nodiscard]] QCoro::Task<void> registerPushToken(QString token);

    /// The shield's incident register, over this client (which it borrows).
    [[nodiscard]] IncidentRoutes incidents() { return IncidentRoutes::forShield(*this); }

    /// The pairing call, made before any ShieldApi exists (on a client of its own).
    [[nodiscard]] static QCoro::Task<json::bj::object> pair(HttpClientFactory clients, pairing::PairPayload payload,
        QByteArray publicKey, QString name, QString platform, QString pushToken)
    {
        return pairing::pair(std::move(clients), std::move(payload), std::move(publicKey), std::move(name),
            std::move(platform), std::move(pushToken));
    }

private:
    [[nodiscard]] HttpRequest request(const QByteArray &method, const QString &path) const;
    /// A GET for which 404 and 405 mean "not offered" and give none.
    [[nodiscard]] QCoro::Task<std::optional<json::bj::value>> _optional(QString path);

    QString m_url;
    QString m_key;
    std::unique_ptr<HttpClient> m_client;
};

} // namespace ostrelin

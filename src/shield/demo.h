#pragma once

#include "common/json.h"
#include "platform/http_client.h"
#include "platform/scheduler.h"
#include "shield/shield.h"

#include <QByteArray>
#include <QLatin1String>
#include <QRandomGenerator>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ostrelin {

/// The address the demo shield is stored with. Names under ".invalid" never resolve, so a
/// request that escaped the demo client could not reach anybody.
inline constexpr QLatin1String DemoUrl("https://demo.quellmarch.invalid");

/// True when `url` parses as a URL whose host is the demo address's host (any scheme, port or path).
[[nodiscard]] bool isDemoUrl(const QString &url);

/// The stored entry of the demo shield (the home screen adds its device key).
[[nodiscard]] Shield demoShield();

/// The canned answers and the few lists the demo changes; one per process, shared by every
/// demo client, so bans and prefs survive closing and reopening the demo shield.
class DemoData
{
public:
    /// Reads one canned file by name; throws when it cannot.
    using Loader = std::function<QByteArray(const QString &name)>;

    /// Reads ":/assets/demo/" + name from the packaged resources; Error when it is missing.
    [[nodiscard]] static QByteArray loadResource(const QString &name);

    explicit DemoData(Loader loader = &DemoData::loadResource);

    /// The instance every demo client of the process shares, created on first use.
    [[nodiscard]] static std::shared_ptr<DemoData> shared();

    /// The canned file's UTF-8 text; JSON files have their times moved so that the newest
    /// canned event was 3 minutes old when the data was first read. Read once, then cached.
    [[nodiscard]] QByteArray raw(const QString &name);
    /// `raw(name)` decoded; FormatError when it is not JSON.
    [[nodiscard]] json::bj::value json(const QString &name);

    /// Bans the first three actors that are not fingerprints, once per instance.
    void seedBans();
    [[nodiscard]] bool seeded() const { return m_seeded; }

    /// The demo ban list, in the order bans were set.
    [[nodiscard]] json::bj::array &bans() { return m_bans; }
    /// This device's alert prefs on the demo shield.
    [[nodiscard]] json::bj::object &prefs() { return m_prefs; }

    /// How far canned times are moved, once computed.
    [[nodiscard]] std::optional<qint64> shiftMs() const { return m_shiftMs; }

private:
    [[nodiscard]] static qint64 computeShift(const QString &events);
    [[nodiscard]] QString shiftTimes(const QString &text) const;

    Loader m_loader;
    std::map<QString, QByteArray> m_cache;
    json::bj::array m_bans;
    json::bj::object m_prefs;
    bool m_seeded = false;
    std::optional<qint64> m_shiftMs;
};

/// An in-process HTTP client that answers the shield API from the demo data and serves a
/// live stream with a random canned event every 7 seconds. Nothing leaves the computer.
///
/// Answers are fed while send() runs: the reply resumes its reader on a later turn of the
/// event loop anyway, and answering at once keeps a write and the read after it in order.
class DemoClient final : public HttpClient
{
public:
    /// Interval between two events of the live stream.
    static constexpr Duration Tick = 7s;

    /// `seed` fixes the choice of stream events (tests); without it the choice is unseeded.
    explicit DemoClient(std::shared_ptr<DemoData> data = DemoData::shared(), std::optional<quint32> seed = {});
    ~DemoClient() override;
    DemoClient(const DemoClient &) = delete;
    DemoClient &operator=(const DemoClient &) = delete;

    [[nodiscard]] std::unique_ptr<HttpReply> send(HttpRequest request) override;
    /// Stops every live stream of this client (they fail with NetworkError); later requests fail at once.
    void close() override;

    /// Live streams opened by this client that are still running.
    [[nodiscard]] int openStreams() const { return int(m_streams.size()); }

private:
    struct Answer
    {
        int status = 200;
        HttpHeaders headers;
        QByteArray body;
    };
    struct Stream
    {
        std::weak_ptr<HttpReplyFeed> feed;
        Timer timer;
    };

    [[nodiscard]] Answer route(const HttpRequest &request);
    [[nodiscard]] std::unique_ptr<HttpReply> openStream();
    void tick(const std::weak_ptr<HttpReplyFeed> &feed, const json::bj::array &events);
    void stopAll();

    std::shared_ptr<DemoData> m_data;
    QRandomGenerator m_random;
    std::map<quint64, Stream> m_streams;
    quint64 m_nextStream = 0;
    bool m_closed = false;
};

} // namespace ostrelin

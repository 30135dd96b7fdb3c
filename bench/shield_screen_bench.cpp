// The shield screen's handling of one live event while a large approvals list is loaded: the event
// goes through the stream reader into the live list, and the sidebar is read back as the view does
// when the event count changes (sections, the shown section and its title).
#include "platform/http_client.h"
#include "ui/common/qml_ui_host.h"
#include "ui/shield/shield_screen.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>

using namespace ostrelin;

namespace {

QByteArray approvalsAnswer(int count)
{
    QByteArray body = R"({"enabled":true,"items":[)";
    for (int i = 0; i < count; ++i) {
        if (i)
            body += ',';
        body += R"({"id":"a)" + QByteArray::number(i) + R"(","status":")" + (i % 3 ? "done" : "pending")
            + R"(","ip":"203.0.113.7","path":"/api/pay","method":"POST","amount":129.5,"user":"u@example.com",)"
              R"("detail":"Virement vers un nouveau bénéficiaire","created":"2026-03-14T10:00:00Z"})";
    }
    return body + "]}";
}

/// Answers the side data from memory and keeps the live stream's feed for the benchmark to fill.
class BenchShield final : public HttpClient
{
public:
    BenchShield(QByteArray approvals, std::shared_ptr<HttpReplyFeed> *stream)
        : m_approvals(std::move(approvals))
        , m_stream(stream)
    { }
    std::unique_ptr<HttpReply> send(HttpRequest request) override
    {
        auto [reply, feed] = HttpReply::create();
        const QString path = request.url.path();
        if (path == QLatin1String("/api/stream")) {
            feed->head(200, { { "Content-Type", "text/event-stream" } });
            *m_stream = feed;
            return std::move(reply);
        }
        QByteArray body = "{}";
        if (path == QLatin1String("/api/events") || path == QLatin1String("/api/internal"))
            body = "[]";
        else if (path == QLatin1String("/api/approvals"))
            body = m_approvals;
        else if (path == QLatin1String("/api/overview"))
            body = R"({"actors":12,"mode":"enforce"})";
        else if (path == QLatin1String("/api/incidents"))
            body = R"({"enabled":true,"open":2,"incidents":[]})";
        feed->head(200, { { "Content-Type", "application/json" } });
        feed->data(body);
        feed->end();
        return std::move(reply);
    }
    void close() override { }

private:
    QByteArray m_approvals;
    std::shared_ptr<HttpReplyFeed> *m_stream;
};

void drain()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents();
}

void BM_ShieldScreenLiveEvent(benchmark::State &state)
{
    std::shared_ptr<HttpReplyFeed> stream;
    const QByteArray approvals = approvalsAnswer(int(state.range(0)));
    Pairings pairings(
        ShieldStore(), [&](const QString &) { return std::make_unique<BenchShield>(approvals, &stream); });
    Shield shield;
    shield.id = QStringLiteral("bench#d1");
    shield.url = QStringLiteral("https://shop.example");
    shield.key = QStringLiteral("k");
    {
        ShieldScreen screen(shield, pairings, 0, QmlUiHost::instance());
        screen.setWidth(1200);
        drain();
        if (!screen.side() || !stream) {
            state.SkipWithError("side data or stream not loaded");
            return;
        }
        qint64 read = 0;
        for (auto _ : state) {
            stream->data(R"(data: {"kind":"ban","action":"block","title":"Ban for 1h","severity":"high",)"
                         R"("country":"FR","ip":"203.0.113.9","enforced":true})"
                         "\n");
            QCoreApplication::processEvents();
            read += screen.sections().size() + screen.shownSection() + screen.sectionTitle().size();
        }
        benchmark::DoNotOptimize(read);
        state.counters["events"] = double(screen.events()->count());
    }
}
BENCHMARK(BM_ShieldScreenLiveEvent)->Arg(0)->Arg(50'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

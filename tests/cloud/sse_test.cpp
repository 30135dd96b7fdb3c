#include "cloud/live_event.h"
#include "cloud/sse.h"

#include "platform/errors.h"

#include <gtest/gtest.h>

using namespace ostrelin;

namespace {

std::vector<SseEvent> bytewise(QByteArrayView body)
{
    std::vector<SseEvent> events;
    SseParser parser;
    for (qsizetype i = 0; i < body.size(); ++i)
        parser.feed(body.sliced(i, 1), [&](const SseEvent &e) { events.push_back(e); });
    parser.finish();
    return events;
}

SseEvent ev(const char *name, const char *data)
{
    return SseEvent { name, data };
}

} // namespace

TEST(SseLines, FieldRules)
{
    struct Case
    {
        const char *what;
        QList<QByteArray> lines;
        std::vector<SseEvent> events;
    };
    const Case cases[] = {
        { "named event", { "event: tick", "data: {\"requests\":5}", "" }, { ev("tick", "{\"requests\":5}") } },
        { "no space and one space give the same data", { "data:x", "", "data: x", "" },
            { ev("message", "x"), ev("message", "x") } },
        { "only one space is removed", { "data:  x", "" }, { ev("message", " x") } },
        { "data lines are joined by a line feed", { "data: {", "data: }", "" }, { ev("message", "{\n}") } },
        { "an event without data dispatches nothing and forgets its name", { "event: tick", "", "data: {}", "" },
            { ev("message", "{}") } },
        { "comments are ignored", { ": keep-alive", "data: a", ":x", "" }, { ev("message", "a") } },
        { "a line without a colon is a field with an empty value", { "data", "" }, { ev("message", "") } },
        { "an empty data field still dispatches", { "data:", "data:", "" }, { ev("message", "\n") } },
        { "the value keeps later colons", { "data: a: b", "" }, { ev("message", "a: b") } },
        { "id, retry and unknown fields are ignored", { "id: 7", "retry: 10", "foo: bar", "data: z", "" },
            { ev("message", "z") } },
        { "the last event line wins", { "event: a", "event: b", "data: 1", "" }, { ev("b", "1") } },
        { "the name is reset after dispatch", { "event: a", "data: 1", "", "data: 2", "" },
            { ev("a", "1"), ev("message", "2") } },
        { "field names are case-sensitive", { "Data: x", "EVENT: y", "data: z", "" }, { ev("message", "z") } },
        { "an unfinished event is dropped", { "data: 1", "", "event: tick", "data: 2" }, { ev("message", "1") } },
        { "blank lines between events emit nothing", { "", "", "data: q", "", "" }, { ev("message", "q") } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(sseLines(c.lines), c.events) << c.what;
}

TEST(SseEvents, LineEndsAndChunkingDoNotMatter)
{
    const QByteArray bodies[] = {
        "event: tick\ndata: {\"a\":1}\n\n: ping\ndata: x\ndata: y\n\nevent: attack\ndata: "
        "\xc3\xa9\xe2\x82\xac\xf0\x9f\x87\xab\n\n",
        "event: tick\rdata: {\"a\":1}\r\r: ping\rdata: x\rdata: y\r\revent: attack\rdata: "
        "\xc3\xa9\xe2\x82\xac\xf0\x9f\x87\xab\r\r",
        "event: tick\r\ndata: {\"a\":1}\r\n\r\n: ping\r\ndata: x\r\ndata: y\r\n\r\nevent: attack\r\ndata: "
        "\xc3\xa9\xe2\x82\xac\xf0\x9f\x87\xab\r\n\r\n",
        // Mixed, with a CR LF pair that a one-byte feed splits.
        "event: tick\r\ndata: {\"a\":1}\n\r: ping\rdata: x\ndata: y\r\n\nevent: attack\ndata: "
        "\xc3\xa9\xe2\x82\xac\xf0\x9f\x87\xab\r\n\r",
    };
    const std::vector<SseEvent> expected
        = { ev("tick", "{\"a\":1}"), ev("message", "x\ny"), ev("attack", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x87\xab") };
    for (const QByteArray &body : bodies) {
        EXPECT_EQ(sseEvents(body), expected) << body.toStdString();
        EXPECT_EQ(bytewise(body), expected) << body.toStdString();
        // Every two-piece split as well.
        for (qsizetype cut = 0; cut <= body.size(); ++cut) {
            std::vector<SseEvent> events;
            SseParser parser;
            auto sink = [&](const SseEvent &e) { events.push_back(e); };
            parser.feed(QByteArrayView(body).first(cut), sink);
            parser.feed(QByteArrayView(body).sliced(cut), sink);
            parser.finish();
            ASSERT_EQ(events, expected) << "cut at " << cut;
        }
    }
}

TEST(SseEvents, CrLfAcrossChunksIsOneLineEnd)
{
    // "data: a\r" then "\n\n": the LF completing CR LF must not read as an empty line of its own
    // before the real one, and the event must be dispatched exactly once.
    std::vector<SseEvent> events;
    SseParser parser;
    auto sink = [&](const SseEvent &e) { events.push_back(e); };
    parser.feed("data: a\r", sink);
    EXPECT_TRUE(events.empty());
    parser.feed("\n", sink);
    EXPECT_TRUE(events.empty());
    parser.feed("\n", sink);
    EXPECT_EQ(events, std::vector<SseEvent> { ev("message", "a") });
}

TEST(SseEvents, MalformedUtf8AndOverlongLinesFail)
{
    const QByteArray bad[] = {
        "data: \xff\n\n", // invalid byte
        "data: \xc3\n\n", // truncated sequence
        "data: \xed\xa0\x80\n\n", // surrogate
        "data: \xc0\xaf\n\n", // overlong
        "data: ok\n\ndata: \xe2\x82", // truncated in the unterminated tail
    };
    for (const QByteArray &body : bad) {
        EXPECT_THROW((void)sseEvents(body), FormatError) << body.toHex().toStdString();
        EXPECT_THROW((void)bytewise(body), FormatError) << body.toHex().toStdString();
    }
    SseParser capped(16);
    auto sink = [](const SseEvent &) {};
    capped.feed("data: 0123456789\n", sink); // 16 bytes: at the cap
    EXPECT_THROW(capped.feed("data: 0123456789a", sink), FormatError);
}

TEST(LiveEventParse, TypesByNameAndDropsTheRest)
{
    EXPECT_TRUE(LiveEvent::parse(ev("hello", "{}"))->is<LiveHello>());
    EXPECT_TRUE(LiveEvent::parse(ev("tick", "{}"))->is<LiveTick>());
    EXPECT_TRUE(LiveEvent::parse(ev("attack", "{}"))->is<LiveAttack>());
    EXPECT_TRUE(LiveEvent::parse(ev("action", "{}"))->is<LiveAction>());
    EXPECT_TRUE(LiveEvent::parse(ev("notice", "{}"))->is<LiveNotice>());
    const SseEvent dropped[] = { ev("message", "{}"), ev("status", "{}"), ev("Tick", "{}"), ev("tick", "[]"),
        ev("tick", "5"), ev("hello", "\"x\""), ev("tick", "{"), ev("tick", ""), ev("attack", "{} x") };
    for (const SseEvent &e : dropped)
        EXPECT_FALSE(LiveEvent::parse(e).has_value()) << e.name.toStdString() << " " << e.data.toStdString();

    const auto events = sseEvents("event: tick\ndata: {\"requests\":5}\n\n");
    ASSERT_EQ(events.size(), 1u);
    const auto tick = LiveEvent::parse(events[0]);
    ASSERT_TRUE(tick && tick->as<LiveTick>());
    EXPECT_EQ(tick->as<LiveTick>()->requests(), 5);
}

TEST(LiveEventParse, LenientProperties)
{
    const auto attack = LiveEvent::parse(ev("attack", R"({"app":"p1","host":"shop.example","at":1767225600.9,
        "ip":"203.0.113.5","country":"FR","path":"/login","rule":"R7","code":"sqli","en":"SQL injection",
        "fr":"Injection SQL","enforced":null})"));
    ASSERT_TRUE(attack);
    const LiveAttack &a = *attack->as<LiveAttack>();
    EXPECT_EQ(a.app(), "p1");
    EXPECT_EQ(a.host(), "shop.example");
    EXPECT_EQ(a.at(), QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC));
    EXPECT_EQ(a.ip(), "203.0.113.5");
    EXPECT_EQ(a.country(), "FR");
    EXPECT_EQ(a.path(), "/login");
    EXPECT_EQ(a.rule(), "R7");
    EXPECT_EQ(a.code(), "sqli");
    EXPECT_TRUE(a.enforced()); // only exactly false means observed
    EXPECT_EQ(a.label(true), "SQL injection");
    EXPECT_EQ(a.label(false), "Injection SQL");

    const auto wrong = LiveEvent::parse(ev("attack", R"({"app":5,"ip":null,"at":-3,"enforced":false,"en":7})"));
    const LiveAttack &w = *wrong->as<LiveAttack>();
    EXPECT_EQ(w.app(), "");
    EXPECT_EQ(w.ip(), "");
    EXPECT_FALSE(w.at().has_value());
    EXPECT_FALSE(w.enforced());

    const auto zero = LiveEvent::parse(ev("attack", R"({"at":0})"));
    EXPECT_FALSE(zero->as<LiveAttack>()->at().has_value());
    const auto text = LiveEvent::parse(ev("attack", R"({"at":"1767225600"})"));
    EXPECT_FALSE(text->as<LiveAttack>()->at().has_value());

    const auto tick = LiveEvent::parse(ev("tick", R"({"requests":12.9,"blocked":-3.5,"at":100,"apps":[
        {"id":"a","host":"a.example","requests":4,"skipped":2}, {"id":""}, {"id":3}, 7, {"host":"x"},
        {"id":"b","requests":"9","skipped":1e300}]})"));
    const LiveTick &t = *tick->as<LiveTick>();
    EXPECT_EQ(t.requests(), 12);
    EXPECT_EQ(t.blocked(), -3);
    EXPECT_EQ(t.at(), QDateTime::fromSecsSinceEpoch(100, Qt::UTC));
    const auto apps = t.apps();
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].id(), "a");
    EXPECT_EQ(apps[0].host(), "a.example");
    EXPECT_EQ(apps[0].requests(), 4);
    EXPECT_EQ(apps[0].skipped(), 2);
    EXPECT_EQ(apps[1].id(), "b");
    EXPECT_EQ(apps[1].host(), "");
    EXPECT_EQ(apps[1].requests(), 0);
    EXPECT_EQ(apps[1].skipped(), std::numeric_limits<qint64>::max());
    EXPECT_TRUE(LiveEvent::parse(ev("tick", R"({"apps":{}})"))->as<LiveTick>()->apps().empty());
}

TEST(LiveEventParse, LabelOrder)
{
    struct Case
    {
        const char *json;
        const char *en;
        const char *fr;
    };
    const Case cases[] = {
        { R"({"en":"E","fr":"F","code":"C","rule":"R"})", "E", "F" },
        { R"({"en":"","fr":"F","code":"C","rule":"R"})", "F", "F" },
        { R"({"en":"E","fr":"","code":"C"})", "E", "E" },
        { R"({"code":"C","rule":"R"})", "C", "C" },
        { R"({"code":"","rule":"R"})", "R", "R" },
        { R"({"en":1,"fr":null,"rule":"R"})", "R", "R" },
        { R"({})", "", "" },
    };
    for (const Case &c : cases) {
        const auto e = LiveEvent::parse(ev("attack", c.json));
        EXPECT_EQ(e->as<LiveAttack>()->label(true), QString::fromUtf8(c.en)) << c.json;
        EXPECT_EQ(e->as<LiveAttack>()->label(false), QString::fromUtf8(c.fr)) << c.json;
    }
}

TEST(LiveEventParse, NoticeAndItsPushPayload)
{
    const auto e = LiveEvent::parse(ev("notice", R"({"kind":"incident","level":"observed","app":"p1",
        "host":"shop.example","title":"Brute force","body":"Many logins","ip":"198.51.100.7","country":"DE",
        "count":4.7,"extra":true})"));
    const LiveNotice &n = *e->as<LiveNotice>();
    EXPECT_EQ(n.kind(), "incident");
    EXPECT_EQ(n.body(), "Many logins");
    EXPECT_EQ(n.count(), 4);
    EXPECT_EQ(json::serialize(n.push()),
        R"({"t":"incident","install":"shop.example","title":"Brute force","level":"observed","count":4,)"
        R"("ip":"198.51.100.7","country":"DE","enforced":false,"detail":"p1"})");

    const auto empty = LiveEvent::parse(ev("notice", "{}"));
    EXPECT_EQ(json::serialize(empty->as<LiveNotice>()->push()),
        R"({"t":"","install":"","title":"","level":"","count":0,"ip":"","country":"","enforced":true,"detail":""})");

    const auto action = LiveEvent::parse(ev("action", R"({"ip":"1.2.3.4","app":"p","outcome":"blocked"})"));
    EXPECT_EQ(action->as<LiveAction>()->ip(), "1.2.3.4");
    EXPECT_EQ(action->as<LiveAction>()->app(), "p");
    EXPECT_EQ(action->as<LiveAction>()->outcome(), "blocked");
}

TEST(LiveEventParse, RecordsOutliveTheirEventCopies)
{
    std::optional<LiveTickApp> app;
    {
        auto tick = LiveEvent::parse(ev("tick", R"({"apps":[{"id":"kept","requests":3}]})"));
        app = tick->as<LiveTick>()->apps().front();
    }
    EXPECT_EQ(app->id(), "kept");
    EXPECT_EQ(app->requests(), 3);
}

TEST(LiveEventRecords, ReadEscapesRepeatedAndEscapedKeys)
{
    const auto e = LiveEvent::parse(SseEvent { "attack",
        R"({"ip":"a","app":"x","ip":"b","i\u0070":"c","h\u006fst":"h\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","path":"\/p"})" });
    ASSERT_TRUE(e);
    const LiveAttack &a = *e->as<LiveAttack>();
    EXPECT_EQ(a.ip(), "c"); // the last of the repeated key, spelt with an escape
    EXPECT_TRUE(a.textEquals("ip", "c"));
    EXPECT_EQ(a.app(), "x");
    EXPECT_EQ(a.host(), QString::fromUtf8("h\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80"));
    EXPECT_EQ(a.path(), "/p");

    const auto numbers = LiveEvent::parse(SseEvent { "tick",
        R"({"requests":1e400,"blocked":-1e400,"at":0e4002,"apps":[{"id":"a","requests":18446744073709551615,"skipped":-9223372036854775808}]})" });
    const LiveTick &t = *numbers->as<LiveTick>();
    EXPECT_EQ(t.requests(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(t.blocked(), std::numeric_limits<qint64>::min());
    EXPECT_FALSE(t.at().has_value());
    EXPECT_EQ(t.apps()[0].requests(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(t.apps()[0].skipped(), std::numeric_limits<qint64>::min());
}

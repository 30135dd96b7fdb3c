#include "coro_helpers.h"

#include "incidents/incident_routes.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

// Records every call and answers from a queue: a JSON value (or none), a text, or an error.
class FakeTransport final : public IncidentTransport
{
public:
    struct Call
    {
        QByteArray method; // "TEXT" for the text transport
        QString path;
        std::optional<QByteArray> body;
    };
    struct Reply
    {
        std::optional<json::bj::value> json;
        QString text;
        std::exception_ptr error;
    };

    QCoro::Task<std::optional<json::bj::value>> sendJson(
        QByteArray method, QString path, std::optional<json::bj::value> body) override
    {
        calls.append({ method, path, body ? std::optional(json::serialize(*body)) : std::nullopt });
        const Reply r = next();
        if (r.error)
            std::rethrow_exception(r.error);
        co_return r.json;
    }

    QCoro::Task<QString> incidentText(QString path) override
    {
        calls.append({ "TEXT", path, std::nullopt });
        const Reply r = next();
        if (r.error)
            std::rethrow_exception(r.error);
        co_return r.text;
    }

    void answerJson(std::string_view text) { replies.append({ json::parse(text), {}, nullptr }); }
    void answerNone() { replies.append({ std::nullopt, {}, nullptr }); }
    void answerText(const QString &text) { replies.append({ std::nullopt, text, nullptr }); }
    template <typename E> void fail(E error)
    {
        replies.append({ std::nullopt, {}, std::make_exception_ptr(std::move(error)) });
    }

    QList<Call> calls;
    QList<Reply> replies;

private:
    Reply next()
    {
        if (replies.isEmpty())
            throw std::logic_error("no reply queued");
        return replies.takeFirst();
    }
};

json::bj::object obj(std::string_view text)
{
    return json::parse(text)->as_object();
}

} // namespace

TEST(IncidentRoutes, BasePathsOfTheTwoBindings)
{
    FakeTransport t;
    EXPECT_EQ(IncidentRoutes::forShield(t).basePath(), QStringLiteral("/api/incidents"));
    EXPECT_EQ(IncidentRoutes::forCloud(t, QStringLiteral("prj_42")).basePath(),
        QStringLiteral("/api/projects/prj_42/incidents"));
    EXPECT_EQ(
        IncidentRoutes::cloudBasePath(QStringLiteral("mon app")), QStringLiteral("/api/projects/mon%20app/incidents"));
    EXPECT_EQ(IncidentRoutes::cloudBasePath(QStringLiteral("a/b?c#d")),
        QStringLiteral("/api/projects/a%2Fb%3Fc%23d/incidents"));
    EXPECT_EQ(IncidentRoutes::cloudBasePath(QStringLiteral("caf\u00E9")),
        QStringLiteral("/api/projects/caf%C3%A9/incidents"));

    // The Skerra binding's register is read under the project.
    auto cloud = IncidentRoutes::forCloud(t, QStringLiteral("mon app"));
    t.answerJson(R"({"enabled":true})");
    ASSERT_TRUE(run(cloud.incidents()));
    EXPECT_EQ(t.calls.last().path, QStringLiteral("/api/projects/mon%20app/incidents"));
    EXPECT_EQ(t.calls.last().method, "GET");
}

TEST(IncidentRoutes, IncidentOperationsSendTheirRequestAndWrapTheReply)
{
    FakeTransport t;
    auto routes = IncidentRoutes::forShield(t);
    const QString id = QStringLiteral("INC/2026 7");
    const QString inc = QStringLiteral("/api/incidents/INC%2F2026%207");
    const QDateTime sentAt(QDate(2026, 3, 5), QTime(14, 7), Qt::OffsetFromUTC, 3600);

    const struct
    {
        const char *what;
        std::function<QCoro::Task<CyberIncident>()> call;
        QByteArray method;
        QString path;
        std::optional<QByteArray> body;
    } cases[] = {
        { "incident", [&] { return routes.incident(id); }, "GET", inc, std::nullopt },
        { "create", [&] { return routes.createIncident(obj(R"({"title":"Fuite","nature":"x","severity":"major"})")); },
            "POST", "/api/incidents", R"({"title":"Fuite","nature":"x","severity":"major"})" },
        { "update", [&] { return routes.updateIncident(id, obj(R"({"title":"T","off_perimeter":true})")); }, "PATCH",
            inc, R"({"title":"T","off_perimeter":true})" },
        { "note", [&] { return routes.incidentNote(id, QStringLiteral("Appel \u00E0 la BCEAO")); }, "POST",
            inc + "/notes", QStringLiteral("{\"text\":\"Appel \u00E0 la BCEAO\"}").toUtf8() },
        { "sent", [&] { return routes.incidentSent(id, QStringLiteral("notice"), sentAt); }, "POST", inc + "/notices",
            R"({"stage":"notice","at":"2026-03-05T13:07:00.000Z"})" },
        { "sent in local time",
            [&] { return routes.incidentSent(id, QStringLiteral("declaration"), sentAt.toLocalTime().addMSecs(42)); },
            "POST", inc + "/notices", R"({"stage":"declaration","at":"2026-03-05T13:07:00.042Z"})" },
        { "close", [&] { return routes.incidentStatus(id, true); }, "POST", inc + "/close", std::nullopt },
        { "reopen", [&] { return routes.incidentStatus(id, false); }, "POST", inc + "/reopen", std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        t.answerJson(R"({"id":"INC-9","status":"open"})");
        const CyberIncident incident = run(c.call());
        EXPECT_EQ(incident.id(), QStringLiteral("INC-9"));
        ASSERT_FALSE(t.calls.isEmpty());
        EXPECT_EQ(t.calls.last().method, c.method);
        EXPECT_EQ(t.calls.last().path, c.path);
        EXPECT_EQ(t.calls.last().body, c.body);
    }
}

TEST(IncidentRoutes, AnIncidentReplyThatIsNoObjectFailsLikeANetworkError)
{
    FakeTransport t;
    auto routes = IncidentRoutes::forShield(t);
    for (const char *reply : { "[]", "\"ok\"", "null", "3" }) {
        t.answerJson(reply);
        EXPECT_THROW(run(routes.incident(QStringLiteral("a"))), NetworkError) << reply;
    }
    t.answerNone(); // 204, empty or unparsable body
    EXPECT_THROW(run(routes.incidentStatus(QStringLiteral("a"), true)), NetworkError);

    t.fail(ApiException(409, QStringLiteral("Incident d\u00E9j\u00E0 clos")));
    try {
        (void)run(routes.incidentStatus(QStringLiteral("a"), true));
        ADD_FAILURE() << "no error";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 409);
        EXPECT_EQ(e.message, QStringLiteral("Incident d\u00E9j\u00E0 clos"));
    }
    t.fail(TimeoutError(QStringLiteral("no response within 15 s")));
    EXPECT_THROW(run(routes.incidentNote(QStringLiteral("a"), QStringLiteral("x"))), TimeoutError);
}

TEST(IncidentRoutes, RegisterIsNoneOnlyForAbsentOrNonObjectReplies)
{
    FakeTransport t;
    auto routes = IncidentRoutes::forShield(t);

    t.answerJson(R"({"enabled":true,"open":2,"incidents":[{"id":"a"}]})");
    const auto reg = run(routes.incidents());
    ASSERT_TRUE(reg);
    EXPECT_TRUE(reg->enabled());
    EXPECT_EQ(reg->incidents().size(), 1);
    EXPECT_EQ(t.calls.last().method, "GET");
    EXPECT_EQ(t.calls.last().path, QStringLiteral("/api/incidents"));
    EXPECT_FALSE(t.calls.last().body);

    t.answerJson("[]");
    EXPECT_FALSE(run(routes.incidents()));
    t.answerNone();
    EXPECT_FALSE(run(routes.incidents()));
    t.fail(ApiException(404, QStringLiteral("Erreur 404")));
    EXPECT_FALSE(run(routes.incidents()));
    t.fail(ApiException(405, QStringLiteral("Erreur 405")));
    EXPECT_FALSE(run(routes.incidents()));

    for (int status : { 400, 401, 403, 500 }) {
        t.fail(ApiException(status, QStringLiteral("Erreur %1").arg(status)));
        try {
            (void)run(routes.incidents());
            ADD_FAILURE() << status << " gave no error";
        } catch (const ApiException &e) {
            EXPECT_EQ(e.status, status);
        }
    }
    t.fail(NetworkError(QStringLiteral("refused")));
    EXPECT_THROW(run(routes.incidents()), NetworkError);
    t.fail(TimeoutError(QStringLiteral("no response within 15 s")));
    EXPECT_THROW(run(routes.incidents()), TimeoutError);
}

TEST(IncidentRoutes, DraftsAndExportGoThroughTheTextTransport)
{
    FakeTransport t;
    auto routes = IncidentRoutes::forShield(t);
    const struct
    {
        QString id, stage, lang, path;
    } cases[] = {
        { "INC-1", "detailed_report", "fr", "/api/incidents/INC-1/draft?stage=detailed_report&lang=fr" },
        { "INC/1", "notice", "en", "/api/incidents/INC%2F1/draft?stage=notice&lang=en" },
        { "a b", "post incident&x=1", "fr+en", "/api/incidents/a%20b/draft?stage=post+incident%26x%3D1&lang=fr%2Ben" },
    };
    for (const auto &c : cases) {
        t.answerText(QStringLiteral("Objet : notification"));
        EXPECT_EQ(run(routes.incidentDraft(c.id, c.stage, c.lang)), QStringLiteral("Objet : notification"));
        EXPECT_EQ(t.calls.last().method, "TEXT");
        EXPECT_EQ(t.calls.last().path, c.path);
    }

    t.answerText(QStringLiteral("id;titre\r\nINC-1;\"Fuite; partielle\"\r\n"));
    EXPECT_EQ(run(routes.incidentsCsv()), QStringLiteral("id;titre\r\nINC-1;\"Fuite; partielle\"\r\n"));
    EXPECT_EQ(t.calls.last().path, QStringLiteral("/api/incidents/export?format=csv&lang=fr"));

    auto cloud = IncidentRoutes::forCloud(t, QStringLiteral("p 1"));
    t.answerText(QString());
    (void)run(cloud.incidentsCsv());
    EXPECT_EQ(t.calls.last().path, QStringLiteral("/api/projects/p%201/incidents/export?format=csv&lang=fr"));

    // The transport's own refusal reaches the screen unchanged.
    t.fail(ApiException(404, QStringLiteral("Export impossible (404)")));
    try {
        (void)run(routes.incidentDraft(QStringLiteral("INC-1"), QStringLiteral("notice"), QStringLiteral("fr")));
        ADD_FAILURE() << "no error";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 404);
        EXPECT_EQ(e.message, QStringLiteral("Export impossible (404)"));
    }
}

TEST(IncidentRoutes, EmptyAndDotSegmentIdsAreRefusedBeforeAnythingIsSent)
{
    FakeTransport t;
    for (const char *dots : { "", ".", ".." }) {
        SCOPED_TRACE(dots);
        const QString id = QString::fromLatin1(dots);
        auto shield = IncidentRoutes::forShield(t);
        const std::function<QCoro::Task<void>()> calls[] = {
            [&]() -> QCoro::Task<void> { co_await shield.incident(id); },
            [&]() -> QCoro::Task<void> { co_await shield.updateIncident(id, obj("{}")); },
            [&]() -> QCoro::Task<void> { co_await shield.incidentNote(id, QStringLiteral("n")); },
            [&]() -> QCoro::Task<void> { co_await shield.incidentSent(id, QStringLiteral("initial"), QDateTime()); },
            [&]() -> QCoro::Task<void> { co_await shield.incidentStatus(id, true); },
            [&]() -> QCoro::Task<void> { co_await shield.incidentStatus(id, false); },
            [&]() -> QCoro::Task<void> {
                co_await shield.incidentDraft(id, QStringLiteral("initial"), QStringLiteral("fr"));
            },
        };
        for (const auto &call : calls)
            EXPECT_THROW(run(call()), FormatError);

        // A project id of dots refuses every route of its register, the collection ones included.
        EXPECT_THROW((void)IncidentRoutes::cloudBasePath(id), FormatError);
        auto cloud = IncidentRoutes::forCloud(t, id);
        EXPECT_THROW(run(cloud.incidents()), FormatError);
        EXPECT_THROW(run(cloud.incidentsCsv()), FormatError);
        EXPECT_THROW(run(cloud.createIncident(obj("{}"))), FormatError);
        EXPECT_THROW(run(cloud.incident(QStringLiteral("INC-1"))), FormatError);
    }
    EXPECT_TRUE(t.calls.isEmpty());
}

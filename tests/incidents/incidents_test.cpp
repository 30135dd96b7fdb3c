#include "incidents/incidents.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ostrelin;

namespace {

json::bj::object obj(std::string_view text)
{
    auto v = json::parse(text);
    if (!v || !v->is_object())
        throw std::invalid_argument("test JSON is not an object");
    return v->as_object();
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

TEST(IncidentRegister, IntegrityLine)
{
    const struct
    {
        const char *json;
        bool intact;
        QString text;
    } cases[] = {
        { R"({})", true, QStringLiteral("Registre intact · 0 entrées") },
        { R"({"integrity":null})", true, QStringLiteral("Registre intact · 0 entrées") },
        { R"({"integrity":[false]})", true, QStringLiteral("Registre intact · 0 entrées") },
        { R"({"integrity":{"ok":true,"entries":12345}})", true,
            QStringLiteral("Registre intact · 12\u202F345 entrées") },
        { R"({"integrity":{"entries":3}})", true, QStringLiteral("Registre intact · 3 entrées") },
        { R"({"integrity":{"ok":"false","entries":3}})", true, QStringLiteral("Registre intact · 3 entrées") },
        { R"({"integrity":{"ok":0,"entries":3}})", true, QStringLiteral("Registre intact · 3 entrées") },
        { R"({"integrity":{"ok":false,"entries":5000,"broken_at":1234,"reason":""}})", false,
            QStringLiteral("Registre modifié à l’entrée 1234 : ") },
        { R"({"integrity":{"ok":false,"broken_at":17,"reason":"empreinte différente"}})", false,
            QStringLiteral("Registre modifié à l’entrée 17 : empreinte diff\u00E9rente") },
        { R"({"integrity":{"ok":false}})", false, QStringLiteral("Registre modifié à l’entrée 0 : ") },
    };
    for (const auto &c : cases) {
        const IncidentRegister reg(obj(c.json));
        EXPECT_EQ(reg.integrity().ok, c.intact) << c.json;
        EXPECT_EQ(integrityText(reg), c.text) << c.json;
    }
}

TEST(IncidentRegister, MembersAndIncidentsInTheServersOrder)
{
    const IncidentRegister reg(obj(R"({"enabled":true,"auto":1,"open":2.9,"late":"4",
        "incidents":[{"id":"b"},7,null,{"id":"a"},"c",{"id":"c"}]})"));
    EXPECT_TRUE(reg.enabled());
    EXPECT_FALSE(reg.autoOpen()); // only the value true counts
    EXPECT_EQ(reg.open(), 2);
    EXPECT_EQ(reg.late(), 0);
    QStringList ids;
    for (const CyberIncident &i : reg.incidents())
        ids << i.id();
    EXPECT_EQ(ids, (QStringList { "b", "a", "c" }));

    const IncidentRegister empty(obj("{}"));
    EXPECT_FALSE(empty.enabled());
    EXPECT_TRUE(empty.incidents().isEmpty());
}

TEST(IncidentRegister, RecordsFromTheListOutliveTheRegister)
{
    QList<CyberIncident> incidents;
    {
        const IncidentRegister reg(obj(R"({"incidents":[{"id":"INC-2026-0042","notes":[{"text":"appel"}]}]})"));
        incidents = reg.incidents();
    }
    ASSERT_EQ(incidents.size(), 1);
    EXPECT_EQ(incidents[0].id(), QStringLiteral("INC-2026-0042"));
    EXPECT_EQ(incidents[0].notes().value(0, IncidentNote(json::bj::object())).text(), QStringLiteral("appel"));
}

TEST(CyberIncident, TextsIntegersTruthsAndSeverityDefault)
{
    const CyberIncident full(obj(R"({"id":"INC/7","title":"Bourrage d'identifiants","severity":"major",
        "status":"open","events":1234.99,"unblocked":-2.5,"opened_by":"quellmarch","engagement":"RT-3",
        "off_perimeter":true,"nature":"Attaque"})"));
    EXPECT_EQ(full.id(), QStringLiteral("INC/7"));
    EXPECT_EQ(full.title(), QStringLiteral("Bourrage d'identifiants"));
    EXPECT_EQ(full.severity(), QStringLiteral("major"));
    EXPECT_TRUE(full.open());
    EXPECT_EQ(full.events(), 1234);
    EXPECT_EQ(full.unblocked(), -2);
    EXPECT_EQ(full.openedBy(), QStringLiteral("quellmarch"));
    EXPECT_EQ(full.engagement(), QStringLiteral("RT-3"));
    EXPECT_TRUE(full.offPerimeter());
    EXPECT_EQ(full.nature(), QStringLiteral("Attaque"));

    const struct
    {
        const char *json;
        QString severity;
        bool open;
    } cases[] = {
        { R"({})", QStringLiteral("to_qualify"), false },
        { R"({"severity":null,"status":"closed"})", QStringLiteral("to_qualify"), false },
        { R"({"severity":3,"status":"Open"})", QStringLiteral("to_qualify"), false },
        { R"({"severity":"minor","status":"open"})", QStringLiteral("minor"), true },
    };
    for (const auto &c : cases) {
        const CyberIncident i(obj(c.json));
        EXPECT_EQ(i.severity(), c.severity) << c.json;
        EXPECT_EQ(i.open(), c.open) << c.json;
    }

    const CyberIncident bare(obj(R"({"id":5,"events":"12","off_perimeter":"true","events2":1e300})"));
    EXPECT_EQ(bare.id(), QString());
    EXPECT_EQ(bare.events(), 0);
    EXPECT_FALSE(bare.offPerimeter());
    EXPECT_EQ(CyberIncident(obj(R"({"events":1e300})")).events(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(CyberIncident(obj(R"({"events":1e400})")).events(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(CyberIncident(obj(R"({"events":0e400})")).events(), 0);
    EXPECT_EQ(CyberIncident(obj(R"({"events":18446744073709551615})")).events(), std::numeric_limits<qint64>::max());
}

TEST(CyberIncident, TimesReadInLocalTimeAndTheZeroTimeIsAbsent)
{
    const struct
    {
        const char *value;
        std::optional<QDateTime> expected;
    } cases[] = {
        { R"("2026-03-05T13:07:00Z")", utc(2026, 3, 5, 13, 7) },
        { R"("2026-03-05T13:07:00.250Z")", utc(2026, 3, 5, 13, 7, 0, 250) },
        { R"("2026-03-05T14:07:00+01:00")", utc(2026, 3, 5, 13, 7) },
        { R"("2026-03-05T13:07:00.123456789Z")", utc(2026, 3, 5, 13, 7, 0, 123) },
        { R"("0001-01-01T00:00:00Z")", std::nullopt },
        { R"("0002-01-01T00:30:00+01:00")", std::nullopt }, // year 1 once in UTC
        { R"("0002-01-01T00:00:00Z")", utc(2, 1, 1, 0, 0) },
        { R"("hier")", std::nullopt },
        { R"("2026-13-05T13:07:00Z")", std::nullopt },
        { R"(1772716020)", std::nullopt },
        { R"(null)", std::nullopt },
    };
    for (const auto &c : cases) {
        const std::string text = std::string(R"({"detected_at":)") + c.value + "}";
        const auto t = CyberIncident(obj(text)).detectedAt();
        ASSERT_EQ(t.has_value(), c.expected.has_value()) << c.value;
        if (t) {
            EXPECT_EQ(*t, *c.expected) << c.value;
            EXPECT_EQ(t->timeSpec(), Qt::LocalTime) << c.value;
        }
    }
    const CyberIncident i(obj(R"({"last_seen":"2026-03-05T13:07:00Z","closed_at":"0001-01-01T00:00:00Z"})"));
    EXPECT_EQ(i.lastSeen(), utc(2026, 3, 5, 13, 7));
    EXPECT_FALSE(i.closedAt());
    EXPECT_FALSE(i.detectedAt());
}

TEST(CyberIncident, ListsKeepOnlyTheirKindInOrder)
{
    const CyberIncident i(obj(R"({"origin":["phishing",3,"vpn",null,["x"],"phishing"],"systems":null,
        "measures":"bloquer","rules":{"zeta":2,"alpha":1.9,"mid":"x","neg":-1},
        "notices":[{"stage":"notice"},"x",{"stage":"declaration"}],"notes":[1,{"by":"dashboard"}]})"));
    EXPECT_EQ(i.origin(), (QStringList { "phishing", "vpn", "phishing" }));
    EXPECT_TRUE(i.systems().isEmpty());
    EXPECT_TRUE(i.measures().isEmpty());
    const QList<std::pair<QString, qint64>> rules { { "zeta", 2 }, { "alpha", 1 }, { "mid", 0 }, { "neg", -1 } };
    EXPECT_EQ(i.rules(), rules);
    ASSERT_EQ(i.notices().size(), 2);
    EXPECT_EQ(i.notices()[1].stage(), QStringLiteral("declaration"));
    ASSERT_EQ(i.notes().size(), 1);
    EXPECT_EQ(i.notes()[0].by(), QStringLiteral("dashboard"));
    EXPECT_TRUE(CyberIncident(obj(R"({"rules":[1,2]})")).rules().isEmpty());
}

TEST(CyberIncident, NextNoticeIsTheFirstNotSent)
{
    const struct
    {
        const char *notices;
        QString next; // stage, or empty for none
    } cases[] = {
        { R"([{"stage":"notice","sent_at":"2026-03-05T13:07:00Z"},{"stage":"declaration"},{"stage":"detailed_report"}])",
            QStringLiteral("declaration") },
        { R"([{"stage":"notice","sent_at":"2026-03-05T13:07:00Z"},{"stage":"declaration","sent_at":"2026-03-06T08:00:00Z"}])",
            QString() },
        { R"([{"stage":"notice","sent_at":"0001-01-01T00:00:00Z"},{"stage":"declaration"}])",
            QStringLiteral("notice") },
        { R"([])", QString() },
        { R"(null)", QString() },
    };
    for (const auto &c : cases) {
        const std::string text = std::string(R"({"notices":)") + c.notices + "}";
        const auto next = CyberIncident(obj(text)).nextNotice();
        EXPECT_EQ(next ? next->stage() : QString(), c.next) << c.notices;
    }
}

TEST(IncidentNotice, AndNoteMembers)
{
    const IncidentNotice n(obj(R"({"stage":"post_incident","due":"2026-04-05T13:07:00Z",
        "sent_at":"2026-04-01T09:00:00Z","sent_by":"phone Pixel","late":true})"));
    EXPECT_EQ(n.stage(), QStringLiteral("post_incident"));
    EXPECT_EQ(n.due(), utc(2026, 4, 5, 13, 7));
    EXPECT_EQ(n.sentAt(), utc(2026, 4, 1, 9, 0));
    EXPECT_EQ(n.sentBy(), QStringLiteral("phone Pixel"));
    EXPECT_TRUE(n.late());
    const IncidentNotice pending(obj(R"({"late":"yes"})"));
    EXPECT_FALSE(pending.sentAt());
    EXPECT_FALSE(pending.late());

    const IncidentNote note(obj(R"({"time":"2026-03-05T13:07:00Z","by":"dashboard","text":"Appel à la BCEAO"})"));
    EXPECT_EQ(note.time(), utc(2026, 3, 5, 13, 7));
    EXPECT_EQ(note.by(), QStringLiteral("dashboard"));
    EXPECT_EQ(note.text(), QStringLiteral("Appel \u00E0 la BCEAO"));
}

// A note from the register is shown as the server wrote it, but no direction control in it can
// reorder what the user reads: each is written out, whether sent raw or as a JSON escape.
TEST(IncidentNote, DirectionControlsAreWrittenOut)
{
    const IncidentNote note(
        obj("{\"by\":\"\u2067mallory\u2069\",\"text\":\"Rembourser \\u202E999 FCFA\\u202c \xE2\x80\xAEok\"}"));
    EXPECT_EQ(note.text(), QStringLiteral("Rembourser \\u202E999 FCFA\\u202C \\u202Eok"));
    EXPECT_EQ(note.by(), QStringLiteral("\\u2067mallory\\u2069"));
}

TEST(IncidentVocabulary, StageLabels)
{
    const struct
    {
        QString stage, shortLabel, longLabel;
    } cases[] = {
        { "notice", QStringLiteral("Notification 10 h"),
            QStringLiteral("Notification à la Commission bancaire et à la BCEAO (10 h après la détection)") },
        { "declaration", QStringLiteral("Déclaration 36 h"),
            QStringLiteral("Déclaration des mesures et premier impact (36 h après la détection)") },
        { "detailed_report", QStringLiteral("Rapport 72 h"),
            QStringLiteral("Rapport détaillé (72 h après la notification)") },
        { "post_incident", QStringLiteral("Rapport 30 jours"),
            QStringLiteral("Rapport post-incident (30 jours après le rapport détaillé)") },
        { "Notice", "Notice", "Notice" },
        { "audit", "audit", "audit" },
        { "", "", "" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(stageShort(c.stage), c.shortLabel) << qPrintable(c.stage);
        EXPECT_EQ(stageLong(c.stage), c.longLabel) << qPrintable(c.stage);
    }
}

TEST(IncidentVocabulary, AuthorsAndDeciders)
{
    const struct
    {
        QString name, author, decider;
    } cases[] = {
        { "quellmarch", "Quellmarch", "quellmarch" },
        { "dashboard", QStringLiteral("le tableau de bord"), QStringLiteral("le tableau de bord") },
        { "phone Pixel 8", QStringLiteral("le téléphone Pixel 8"), QStringLiteral("le téléphone Pixel 8") },
        { "phone ", QStringLiteral("le téléphone "), QStringLiteral("le téléphone ") },
        { "phone", "phone", "phone" },
        { "Dashboard", "Dashboard", "Dashboard" },
        { "awa.diallo", "awa.diallo", "awa.diallo" },
        { "", "", "" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(author(c.name), c.author) << qPrintable(c.name);
        EXPECT_EQ(decider(c.name), c.decider) << qPrintable(c.name);
    }
}

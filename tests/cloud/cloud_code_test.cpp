#include "virtual_scheduler.h"

#include "cloud/cloud_code.h"
#include "common/lang.h"

#include <gtest/gtest.h>

using namespace ostrelin;
using namespace ostrelin::testing;
namespace bj = ostrelin::json::bj;

namespace {

bj::object obj(const std::string &text)
{
    auto v = json::parse(std::string_view(text));
    if (!v || !v->is_object())
        throw std::logic_error("bad fixture: " + text);
    return v->get_object();
}

template <typename F> void inBothLanguages(F check)
{
    AppLang::instance().setValue(QStringLiteral("fr"));
    check(false);
    AppLang::instance().setValue(QStringLiteral("en"));
    check(true);
    AppLang::instance().setValue(QStringLiteral("fr"));
}

struct TextCase
{
    std::string input;
    const char *fr;
    const char *en;
};

QString pick(bool en, const TextCase &c)
{
    return QString::fromUtf8(en ? c.en : c.fr);
}

} // namespace

TEST(CiTexts, VerdictsAndTheirColours)
{
    const TextCase cases[] = {
        { "BLOQUÉ", "Bloqué", "Blocked" },
        { "À CORRIGER", "À corriger", "To fix" },
        { "OK", "OK", "OK" },
        { "bloqué", "bloqué", "bloqué" },
        { "EN ATTENTE", "EN ATTENTE", "EN ATTENTE" },
        { "", "", "" },
    };
    inBothLanguages([&](bool en) {
        for (const TextCase &c : cases)
            EXPECT_EQ(ciVerdict(QString::fromStdString(c.input)), pick(en, c)) << c.input;
    });
    const std::pair<const char *, QRgb> colours[] = {
        { R"({"verdict":"OK","blocked":true})", 0xFFE5484D },
        { R"({"verdict":"BLOQUÉ","blocked":true})", 0xFFE5484D },
        { R"({"verdict":"OK","blocked":false})", 0xFF4CC38A },
        { R"({"verdict":"OK","blocked":"true"})", 0xFF4CC38A },
        { R"({"verdict":"BLOQUÉ"})", 0xFFE6A23C },
        { R"({"verdict":"À CORRIGER"})", 0xFFE6A23C },
        { "{}", 0xFFE6A23C },
    };
    for (const auto &[text, colour] : colours)
        EXPECT_EQ(ciVerdictColor(CiReport(obj(text))), colour) << text;
}

TEST(CiTexts, CountsInSeverityOrder)
{
    const TextCase cases[] = {
        { R"({"counts":{"critical":0,"high":0,"medium":0,"low":0,"info":0}})", "Aucun problème", "No issue" },
        { "{}", "Aucun problème", "No issue" },
        { R"({"counts":{"info":1,"high":2}})", "2 élevé · 1 info", "2 high · 1 info" },
        { R"({"counts":{"info":5,"low":4,"medium":3,"high":2,"critical":1}})",
            "1 critique · 2 élevé · 3 moyen · 4 faible · 5 info", "1 critical · 2 high · 3 medium · 4 low · 5 info" },
        { R"({"counts":{"critical":-1,"low":"2","medium":1.5}})", "1 moyen", "1 medium" },
    };
    inBothLanguages([&](bool en) {
        for (const TextCase &c : cases)
            EXPECT_EQ(ciCounts(CiReport(obj(c.input))), pick(en, c)) << c.input;
    });
}

TEST(CiTexts, SeveritiesAndTheirColours)
{
    const TextCase cases[] = {
        { "critique", "critique", "critical" },
        { "élevé", "élevé", "high" },
        { "moyen", "moyen", "medium" },
        { "faible", "faible", "low" },
        { "info", "info", "info" },
        { "critical", "info", "info" },
        { "", "info", "info" },
    };
    inBothLanguages([&](bool en) {
        for (const TextCase &c : cases)
            EXPECT_EQ(ciSeverity(QString::fromStdString(c.input)), pick(en, c)) << c.input;
    });
    EXPECT_EQ(ciSeverityColor(QStringLiteral("critique")), QRgb(0xFFE5484D));
    EXPECT_EQ(ciSeverityColor(QStringLiteral("élevé")), QRgb(0xFFE5484D));
    EXPECT_EQ(ciSeverityColor(QStringLiteral("moyen")), QRgb(0xFFE6A23C));
    EXPECT_EQ(ciSeverityColor(QStringLiteral("faible")), std::nullopt);
    EXPECT_EQ(ciSeverityColor(QStringLiteral("info")), std::nullopt);
    EXPECT_EQ(ciSeverityColor(QStringLiteral("high")), std::nullopt);
}

TEST(CiTexts, NotesForIssuesNotShown)
{
    const TextCase cases[] = {
        { "{}", "", "" },
        { R"({"existing_before_base":0,"in_test_files":-2,"ignored":"3"})", "", "" },
        { R"({"existing_before_base":4})", "4 problème(s) déjà là avant la branche de base, non montrés.",
            "4 issue(s) already there before the base branch, not shown." },
        { R"({"truncated":12,"ignored":1,"in_test_files":2,"existing_before_base":3})",
            "3 problème(s) déjà là avant la branche de base, non montrés. 2 dans des fichiers de test. 1 mis de côté "
            "par "
            ".quellmarch-ignore. 12 problème(s) de plus non gardés (limite 500).",
            "3 issue(s) already there before the base branch, not shown. 2 in test files. 1 set aside by "
            ".quellmarch-ignore. 12 more issue(s) not kept (limit 500)." },
    };
    inBothLanguages([&](bool en) {
        for (const TextCase &c : cases)
            EXPECT_EQ(ciNotes(CiReport(obj(c.input))), pick(en, c)) << c.input;
    });
}

TEST(CiTexts, AttackLine)
{
    VirtualScheduler scheduler;
    scheduler.install();
    const std::string twoMinutesAgo = std::to_string(scheduler.now().toSecsSinceEpoch() - 120);
    const TextCase cases[] = {
        { R"({"count":14,"days":3,"ips":5,"last":)" + twoMinutesAgo
                + R"(,"fr":"Injection SQL","en":"SQL injection","path":"/api/login?u=1"})",
            "⚠ Attaquée en ce moment : 14 tentative(s) « Injection SQL » en 3 jours depuis 5 adresse(s), la dernière "
            "il y a 2 min. Exemple : /api/login?u=1",
            "⚠ Under attack now: 14 attempt(s) \"SQL injection\" in 3 days from 5 address(es), the last 2 min ago. "
            "Example: /api/login?u=1" },
        { R"({"count":1,"days":1,"ips":1,"fr":"XSS","en":"XSS","path":""})",
            "⚠ Attaquée en ce moment : 1 tentative(s) « XSS » en 1 jours depuis 1 adresse(s), la dernière .",
            "⚠ Under attack now: 1 attempt(s) \"XSS\" in 1 days from 1 address(es), the last ." },
    };
    inBothLanguages([&](bool en) {
        for (const TextCase &c : cases)
            EXPECT_EQ(ciAttackLine(CiAttack(obj(c.input))), pick(en, c)) << c.input;
    });
}

TEST(CiFinding, TextsInTheChosenLanguage)
{
    const CiFinding full(obj(R"({"title":"Injection SQL","detail":"Requête construite","fix":"Paramétrez",
        "en":{"title":"SQL injection","detail":"","fix":"Use parameters"}})"));
    const CiFinding noEnglish(obj(R"({"title":"Clé en clair","detail":"d","fix":"f","en":"x"})"));
    inBothLanguages([&](bool en) {
        EXPECT_EQ(full.title(), en ? "SQL injection" : "Injection SQL");
        EXPECT_EQ(full.detail(), QStringLiteral("Requête construite")); // empty English falls back
        EXPECT_EQ(full.fix(), en ? QStringLiteral("Use parameters") : QStringLiteral("Paramétrez"));
        EXPECT_EQ(noEnglish.title(), "Clé en clair");
        EXPECT_EQ(noEnglish.fix(), "f");
    });
    EXPECT_EQ(full.ownTitle(), "Injection SQL");
}

TEST(CiRecords, ViewReportFindingAndAttackMembers)
{
    const CiView v(obj(R"({"key":{"hint":"a1b2","created":1700000000,"last_used":0},
        "latest":{"id":7,"verdict":"BLOQUÉ"},"reports":[{"id":7},5,{"id":6}],"cloud_url":"https://ci.skerra.example"})"));
    EXPECT_TRUE(v.hasKey());
    EXPECT_EQ(v.keyHint(), "a1b2");
    EXPECT_EQ(v.keyCreated()->toSecsSinceEpoch(), 1700000000);
    EXPECT_FALSE(v.keyLastUsed().has_value());
    ASSERT_TRUE(v.latest().has_value());
    EXPECT_EQ(v.latest()->id(), 7);
    ASSERT_EQ(v.reports().size(), 2);
    EXPECT_EQ(v.reports()[1].id(), 6);
    EXPECT_EQ(v.cloudUrl(), "https://ci.skerra.example");

    const CiView none(obj(R"({"key":"secret","latest":[1],"reports":{},"cloud_url":3})"));
    EXPECT_FALSE(none.hasKey());
    EXPECT_EQ(none.keyHint(), "");
    EXPECT_FALSE(none.keyCreated().has_value());
    EXPECT_FALSE(none.latest().has_value());
    EXPECT_TRUE(none.reports().isEmpty());
    EXPECT_EQ(none.cloudUrl(), "");

    const CiReport r(obj(R"({"id":7,"verdict":"À CORRIGER","blocked":true,"attacked":2,"attacked_now":1,
        "git":{"repo":"shop/api","branch":"main","review":"#12","commit":"0123456789abcdef"},"created":1700000000,
        "existing_before_base":1,"in_test_files":2,"ignored":3,"truncated":4,
        "findings":[{"severity":"critique","file":"src/a.ts","line":12,"route":"POST /login","code":"XSS-1",
          "raised_from":"moyen","attack":{"count":3,"days":2,"ips":1,"last":1700000000,"fr":"XSS","en":"XSS",
          "path":"/login"}},{"line":"12","attack":"x"},7]})"));
    EXPECT_EQ(r.id(), 7);
    EXPECT_EQ(r.verdict(), QStringLiteral("À CORRIGER"));
    EXPECT_TRUE(r.blocked());
    EXPECT_EQ(r.attacked(), 2);
    EXPECT_EQ(r.attackedNow(), 1);
    EXPECT_EQ(r.repo(), "shop/api");
    EXPECT_EQ(r.branch(), "main");
    EXPECT_EQ(r.review(), "#12");
    EXPECT_EQ(r.commit(), "0123456789abcdef");
    EXPECT_EQ(r.created()->toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(r.existingBeforeBase(), 1);
    EXPECT_EQ(r.inTestFiles(), 2);
    EXPECT_EQ(r.ignored(), 3);
    EXPECT_EQ(r.truncated(), 4);
    const auto f = r.findings();
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f[0].severity(), "critique");
    EXPECT_EQ(f[0].file(), "src/a.ts");
    EXPECT_EQ(f[0].line(), 12);
    EXPECT_EQ(f[0].route(), "POST /login");
    EXPECT_EQ(f[0].code(), "XSS-1");
    EXPECT_EQ(f[0].raisedFrom(), "moyen");
    ASSERT_TRUE(f[0].attack().has_value());
    EXPECT_EQ(f[0].attack()->count(), 3);
    EXPECT_EQ(f[0].attack()->days(), 2);
    EXPECT_EQ(f[0].attack()->ips(), 1);
    EXPECT_EQ(f[0].attack()->last()->toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(f[0].attack()->path(), "/login");
    EXPECT_EQ(f[1].line(), 0);
    EXPECT_FALSE(f[1].attack().has_value());
    EXPECT_EQ(f[1].severity(), "");

    const CiReport empty(obj(R"({"git":"main","id":"7","blocked":1,"created":-1})"));
    EXPECT_EQ(empty.branch(), "");
    EXPECT_EQ(empty.id(), 0);
    EXPECT_FALSE(empty.blocked());
    EXPECT_FALSE(empty.created().has_value());
    EXPECT_TRUE(empty.findings().isEmpty());

    const CiAttack a(obj(R"({"fr":"Injection SQL","en":"SQL injection"})"));
    inBothLanguages([&](bool en) { EXPECT_EQ(a.label(), en ? "SQL injection" : "Injection SQL"); });
}

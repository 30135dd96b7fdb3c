#include "cloud/cloud_brand.h"
#include "common/lang.h"

#include <gtest/gtest.h>

using namespace ostrelin;
namespace bj = ostrelin::json::bj;

namespace {

bj::object obj(const char *text)
{
    auto v = json::parse(std::string_view(text));
    if (!v || !v->is_object())
        throw std::logic_error(std::string("bad fixture: ") + text);
    return v->get_object();
}

/// Runs `check` once in French and once in English, restoring French afterwards.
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
    const char *input;
    const char *fr;
    const char *en;
};

} // namespace

TEST(BrandLine, VerdictOfEachKindOfFinding)
{
    const TextCase cases[] = {
        { R"({"source":"leak","secret":"aws_key","ips":"1.2.3.4","gone":true})",
            "un secret semble être dans ce fichier public (clé d’accès AWS) : changez-le tout de suite",
            "a secret seems to be in this public file (AWS access key): change it now" },
        { R"({"source":"leak","secret":"gh_token"})",
            "un secret semble être dans ce fichier public (gh_token) : changez-le tout de suite",
            "a secret seems to be in this public file (gh_token): change it now" },
        { R"({"source":"leak","secret":5,"similarity":90})", "du code public cite votre site",
            "public code names your site" },
        { R"({"source":"leak","secret":""})", "du code public cite votre site", "public code names your site" },
        { R"({"similarity":60,"ips":"1.2.3.4"})", "copie votre site (60 %)", "copies your site (60 %)" },
        { R"({"similarity":59,"ips":"1.2.3.4"})", "ressemble à 59 % à votre site", "59 % like your site" },
        { R"({"similarity":1})", "ressemble à 1 % à votre site", "1 % like your site" },
        { R"({"mx":"mx.look-alike.example"})",
            "pas de site, mais une messagerie · peut envoyer et recevoir des e-mails",
            "no website, but a mailbox · can send and receive e-mail" },
        { R"({"ips":"1.2.3.4","title":"Boutique officielle"})", "page en ligne : « Boutique officielle »",
            "page online: “Boutique officielle”" },
        { R"({"ips":"1.2.3.4","title":7})", "enregistré et en ligne", "registered and online" },
        { R"({"gone":true,"ips":"1.2.3.4","title":"Boutique"})", "ne répond plus", "no longer answers" },
        { R"({"gone":true,"similarity":80,"password":true,"mx":"mx","source":"ct","ips":"1.2.3.4"})",
            "ne répond plus · copie votre site (80 %) · demande un mot de passe · peut envoyer et recevoir des e-mails "
            "· "
            "certificat HTTPS à votre nom",
            "no longer answers · copies your site (80 %) · asks for a password · can send and receive e-mail · "
            "HTTPS certificate with your name" },
        { R"({"source":"ct","ips":"1.2.3.4","title":"Boutique"})", "certificat HTTPS à votre nom",
            "HTTPS certificate with your name" },
        { R"({"mx":"mx","ips":"1.2.3.4"})", "peut envoyer et recevoir des e-mails", "can send and receive e-mail" },
        { R"({"mx":"mx","password":true})", "demande un mot de passe · peut envoyer et recevoir des e-mails",
            "asks for a password · can send and receive e-mail" },
        { R"({"similarity":0,"password":"yes","mx":3})", "", "" },
    };
    inBothLanguages([&](bool en) {
        for (const TextCase &c : cases)
            EXPECT_EQ(brandLine(BrandHit(obj(c.input))), QString::fromUtf8(en ? c.en : c.fr)) << c.input;
    });
}

TEST(BrandTexts, ChangeCodesSecretsAndRisks)
{
    const TextCase changes[] = {
        { "ip,mx,password,clone",
            "nouvelle adresse IP, messagerie ajoutée, demande maintenant un mot de passe, copie maintenant votre site",
            "new IP address, mailbox added, now asks for a password, now copies your site" },
        { "page,gone,back,secret",
            "page modifiée, ne répond plus, de nouveau en ligne, un secret est apparu dans le fichier",
            "page changed, no longer answers, back online, a secret appeared in the file" },
        { "ip,dns_change", "nouvelle adresse IP, dns_change", "new IP address, dns_change" },
        { "", "", "" },
    };
    const TextCase secrets[] = {
        { "supabase_service", "clé service_role Supabase", "Supabase service_role key" },
        { "supabase_secret", "clé secrète Supabase", "Supabase secret key" },
        { "stripe_secret", "clé secrète Stripe", "Stripe secret key" },
        { "aws_key", "clé d’accès AWS", "AWS access key" },
        { "plain_secret", "mot de passe ou clé en clair", "password or key in clear text" },
        { "github_pat", "github_pat", "github_pat" },
    };
    const TextCase risks[] = {
        { "high", "urgent", "urgent" },
        { "medium", "à regarder", "to check" },
        { "low", "sans risque visible", "no visible risk" },
        { "", "sans risque visible", "no visible risk" },
    };
    inBothLanguages([&](bool en) {
        for (const TextCase &c : changes)
            EXPECT_EQ(_changeText(QString::fromUtf8(c.input)), QString::fromUtf8(en ? c.en : c.fr)) << c.input;
        for (const TextCase &c : secrets)
            EXPECT_EQ(_secretText(QString::fromUtf8(c.input)), QString::fromUtf8(en ? c.en : c.fr)) << c.input;
        for (const TextCase &c : risks)
            EXPECT_EQ(_riskText(QString::fromUtf8(c.input)), QString::fromUtf8(en ? c.en : c.fr)) << c.input;
    });
    EXPECT_EQ(_riskColor(QStringLiteral("high")), QRgb(0xFFE5484D));
    EXPECT_EQ(_riskColor(QStringLiteral("medium")), QRgb(0xFFE6A23C));
    EXPECT_EQ(_riskColor(QStringLiteral("low")), std::nullopt);
    EXPECT_EQ(_riskColor(QStringLiteral("HIGH")), std::nullopt);
}

TEST(BrandRecords, ViewMembersWithTheirDefaultsAndWrongKinds)
{
    const BrandView v(obj(R"({"shared":true,"target":"shop.example","next_manual":1700003600,"leaks_off":true,
        "run":{"running":true,"finished":1700000000,"checked":412,"ct":"error"},
        "counts":{"high":2,"medium":3.0,"low":"4","dismissed":1},
        "hits":[{"id":9,"domain":"sh0p.example"},"x",null,{"id":10}]})"));
    EXPECT_TRUE(v.shared());
    EXPECT_EQ(v.target(), "shop.example");
    EXPECT_EQ(v.nextManual()->toSecsSinceEpoch(), 1700003600);
    EXPECT_TRUE(v.leaksOff());
    EXPECT_TRUE(v.running());
    EXPECT_EQ(v.finished()->toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(v.checked(), 412);
    EXPECT_EQ(v.ct(), "error");
    EXPECT_EQ(v.high(), 2);
    EXPECT_EQ(v.medium(), 3);
    EXPECT_EQ(v.low(), 0);
    EXPECT_EQ(v.dismissed(), 1);
    const auto hits = v.hits();
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].id(), 9);
    EXPECT_EQ(hits[0].domain(), "sh0p.example");
    EXPECT_EQ(hits[1].id(), 10);

    for (const char *text : { "{}", R"({"shared":"true","target":5,"next_manual":-3,"leaks_off":1,"run":[1],
                                      "counts":"x","hits":{"id":1}})" }) {
        const BrandView d(obj(text));
        EXPECT_FALSE(d.shared()) << text;
        EXPECT_EQ(d.target(), "");
        EXPECT_FALSE(d.nextManual().has_value());
        EXPECT_FALSE(d.leaksOff());
        EXPECT_TRUE(d.run().empty());
        EXPECT_FALSE(d.running());
        EXPECT_FALSE(d.finished().has_value());
        EXPECT_EQ(d.checked(), 0);
        EXPECT_EQ(d.ct(), "");
        EXPECT_EQ(d.high() + d.medium() + d.low() + d.dismissed(), 0);
        EXPECT_TRUE(d.hits().isEmpty());
    }
}

TEST(BrandRecords, HitAndEvidenceMembers)
{
    const BrandHit h(obj(R"({"id":42,"source":"ct","domain":"shop-login.example","title":"Connexion","risk":"high",
        "state":"watch","gone":false,"similarity":73,"password":true,"mx":"mx1.example","ips":"203.0.113.7",
        "registrar":"Registrar SA","created_on":"2026-03-01","first_seen":1700000000,"change":"ip,mx",
        "changed_at":1700050000,"secret":"aws_key"})"));
    EXPECT_EQ(h.id(), 42);
    EXPECT_EQ(h.source(), "ct");
    EXPECT_FALSE(h.isLeak());
    EXPECT_EQ(h.domain(), "shop-login.example");
    EXPECT_EQ(h.title(), "Connexion");
    EXPECT_EQ(h.risk(), "high");
    EXPECT_EQ(h.state(), "watch");
    EXPECT_FALSE(h.gone());
    EXPECT_EQ(h.similarity(), 73);
    EXPECT_TRUE(h.password());
    EXPECT_EQ(h.mx(), "mx1.example");
    EXPECT_EQ(h.ips(), "203.0.113.7");
    EXPECT_EQ(h.registrar(), "Registrar SA");
    EXPECT_EQ(h.createdOn(), "2026-03-01");
    EXPECT_EQ(h.firstSeen()->toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(h.change(), "ip,mx");
    EXPECT_EQ(h.changedAt()->toSecsSinceEpoch(), 1700050000);
    EXPECT_EQ(h.secret(), "aws_key");

    const BrandHit d(obj(R"({"id":"42","gone":"yes","similarity":"73","first_seen":0,"changed_at":"1700050000"})"));
    EXPECT_EQ(d.id(), 0);
    EXPECT_FALSE(d.gone());
    EXPECT_EQ(d.similarity(), 0);
    EXPECT_FALSE(d.firstSeen().has_value());
    EXPECT_FALSE(d.changedAt().has_value());

    const BrandEvidence e(obj(R"({"to":"abuse@registrar.example","subject":"Fermeture","text":"Bonjour"})"));
    EXPECT_EQ(e.to(), "abuse@registrar.example");
    EXPECT_EQ(e.subject(), "Fermeture");
    EXPECT_EQ(e.text(), "Bonjour");
    const BrandEvidence none(obj(R"({"to":null,"subject":1})"));
    EXPECT_EQ(none.to(), "");
    EXPECT_EQ(none.subject(), "");
    EXPECT_EQ(none.text(), "");
}

TEST(BrandListing, FilterCapsAndHiddenCount)
{
    // 40 hits: 35 that matter, then one of each kind the filter leaves out (low, other risk, dismissed, gone x2).
    bj::array hits;
    for (int i = 0; i < 35; ++i)
        hits.push_back(bj::object { { "id", i }, { "risk", i % 2 ? "high" : "medium" }, { "state", "new" } });
    hits.push_back(bj::object { { "id", 35 }, { "risk", "low" } });
    hits.push_back(bj::object { { "id", 36 }, { "risk", "info" } });
    hits.push_back(bj::object { { "id", 37 }, { "risk", "high" }, { "state", "dismissed" } });
    hits.push_back(bj::object { { "id", 38 }, { "risk", "high" }, { "gone", true } });
    hits.push_back(bj::object { { "id", 39 }, { "risk", "medium" }, { "gone", true }, { "state", "watch" } });
    const BrandView view(bj::object { { "hits", hits } });

    const BrandListing filtered = brandListed(view, false);
    EXPECT_EQ(filtered.hits.size(), 30);
    EXPECT_EQ(filtered.hidden, 5);
    EXPECT_EQ(filtered.hits.first().id(), 0);
    EXPECT_EQ(filtered.hits.last().id(), 29);

    const BrandListing all = brandListed(view, true);
    EXPECT_EQ(all.hits.size(), 40);
    EXPECT_EQ(all.hidden, 0);
    EXPECT_EQ(all.hits.last().id(), 39);

    bj::array many;
    for (int i = 0; i < 400; ++i)
        many.push_back(bj::object { { "id", i }, { "risk", "low" } });
    const BrandView big(bj::object { { "hits", many } });
    EXPECT_EQ(brandListed(big, true).hits.size(), 300);
    EXPECT_EQ(brandListed(big, false).hits.size(), 0);
    EXPECT_EQ(brandListed(big, false).hidden, 400);
}

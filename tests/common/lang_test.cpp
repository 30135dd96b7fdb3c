#include "common/lang.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <limits>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

// Restores French whatever a test does.
struct LanguageGuard
{
    ~LanguageGuard() { AppLang::instance().setValue(QStringLiteral("fr")); }
};

// A controller-like QObject: inside its members an unqualified tr() would be QObject::tr.
class CloseButton : public QObject
{
    Q_OBJECT
public:
    [[nodiscard]] QString label() const { return lang::tr(QStringLiteral("Fermer"), QStringLiteral("Close")); }
};

} // namespace

TEST(Lang, TrFollowsTheLanguageInsideQObjectMembers)
{
    LanguageGuard guard;
    CloseButton button;
    QSignalSpy changed(&AppLang::instance(), &AppLang::changed);
    EXPECT_EQ(lang::appLang(), u"fr");
    EXPECT_EQ(button.label(), u"Fermer");

    AppLang::instance().setValue(QStringLiteral("en"));
    EXPECT_TRUE(lang::isEn());
    EXPECT_EQ(button.label(), u"Close");
    AppLang::instance().setValue(QStringLiteral("en"));
    EXPECT_EQ(changed.count(), 1) << "setting the same language again is no change";

    // The language value is exact: only "en" is English.
    AppLang::instance().setValue(QStringLiteral("EN"));
    EXPECT_FALSE(lang::isEn());
    EXPECT_EQ(button.label(), u"Fermer");
    EXPECT_EQ(changed.count(), 2);
}

TEST(Lang, FmtGroupsDigitsByThreeWithNarrowNoBreakSpaces)
{
    const struct
    {
        qint64 n;
        const char16_t *text;
    } cases[] = {
        { 0, u"0" },
        { 7, u"7" },
        { 999, u"999" },
        { 1000, u"1\u202F000" },
        { 100000, u"100\u202F000" },
        { 999999, u"999\u202F999" },
        { 1000000, u"1\u202F000\u202F000" },
        { 1234567, u"1\u202F234\u202F567" },
        { std::numeric_limits<qint64>::max(), u"9\u202F223\u202F372\u202F036\u202F854\u202F775\u202F807" },
        // Negative numbers keep the sign before the first group, never "-\u202F123".
        { -999, u"-999" },
        { -123456, u"-123\u202F456" },
        { -1234567, u"-1\u202F234\u202F567" },
        { std::numeric_limits<qint64>::min(), u"-9\u202F223\u202F372\u202F036\u202F854\u202F775\u202F808" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(lang::fmt(c.n), QString::fromUtf16(c.text)) << c.n;
}

TEST(Lang, DeIsElidedBeforeAVowelOrAMuteH)
{
    const struct
    {
        const char16_t *name;
        const char16_t *text;
    } cases[] = {
        { u"Boutique", u"de Boutique" },
        { u"Atelier Kora", u"d’Atelier Kora" },
        { u"atelier", u"d’atelier" },
        { u"Écume", u"d’Écume" },
        { u"Île Verte", u"d’Île Verte" },
        { u"OVH", u"d’OVH" },
        { u"Union", u"d’Union" },
        { u"Hôtel du Lac", u"d’Hôtel du Lac" },
        { u"Horizon", u"d’Horizon" },
        { u"Hachette", u"de Hachette" },
        { u"Hautes-Alpes", u"de Hautes-Alpes" },
        { u"Hollande", u"de Hollande" },
        { u"HTTP Labs", u"de HTTP Labs" },
        { u"Yves", u"d’Yves" },
        { u"Yann", u"de Yann" },
        { u"3 Suisses", u"de 3 Suisses" },
        { u"« Atelier »", u"de « Atelier »" },
        { u"", u"de " },
    };
    for (const auto &c : cases)
        EXPECT_EQ(lang::deName(QString::fromUtf16(c.name)), QString::fromUtf16(c.text))
            << QString::fromUtf16(c.name).toStdString();
}

TEST(Lang, AgoPicksTheUnitAtItsBoundariesAndTruncates)
{
    const QDateTime now(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC);
    const struct
    {
        qint64 msAgo;
        const char *text;
    } cases[] = {
        { 0, "il y a 0 s" },
        { 59'000, "il y a 59 s" },
        { 59'999, "il y a 59 s" },
        { 60'000, "il y a 1 min" },
        { 119'999, "il y a 1 min" },
        { 3'599'000, "il y a 59 min" },
        { 3'599'999, "il y a 59 min" },
        { 3'600'000, "il y a 1 h" },
        { 86'399'000, "il y a 23 h" },
        { 86'399'999, "il y a 23 h" },
        { 86'400'000, "il y a 1 j" },
        { 45LL * 86'400'000, "il y a 45 j" },
        // The future reads as now.
        { -500, "il y a 0 s" },
        { -10'000, "il y a 0 s" },
        { -5LL * 86'400'000, "il y a 0 s" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(lang::ago(now.addMSecs(-c.msAgo), now), QString::fromUtf8(c.text)) << c.msAgo;

    EXPECT_EQ(lang::ago(std::nullopt, now), u"");
    EXPECT_EQ(lang::ago(QDateTime(), now), u"");
    // The same instant written with another offset is the same time.
    const QDateTime inParis = now.addSecs(-90).toOffsetFromUtc(3600);
    EXPECT_EQ(lang::ago(inParis, now), u"il y a 1 min");
}

TEST(Lang, AgoSpeaksEnglishInEnglishWhileAgoFrStaysFrench)
{
    LanguageGuard guard;
    AppLang::instance().setValue(QStringLiteral("en"));
    const QDateTime now(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC);
    const struct
    {
        qint64 secondsAgo;
        const char *en;
        const char *fr;
    } cases[] = {
        { -30, "0 s ago", "il y a 0 s" },
        { 59, "59 s ago", "il y a 59 s" },
        { 60, "1 min ago", "il y a 1 min" },
        { 3599, "59 min ago", "il y a 59 min" },
        { 3600, "1 h ago", "il y a 1 h" },
        { 86399, "23 h ago", "il y a 23 h" },
        { 86400, "1 d ago", "il y a 1 j" },
        { 45 * 86400, "45 d ago", "il y a 45 j" },
    };
    for (const auto &c : cases) {
        const QDateTime then = now.addSecs(-c.secondsAgo);
        EXPECT_EQ(lang::ago(then, now), QString::fromUtf8(c.en)) << c.secondsAgo;
        EXPECT_EQ(lang::agoFr(then, now), QString::fromUtf8(c.fr)) << c.secondsAgo;
    }
    EXPECT_EQ(lang::ago(std::nullopt, now), u"");
    EXPECT_EQ(lang::agoFr(std::nullopt, now), u"");
}

TEST(Lang, AgoWithoutNowUsesTheSchedulersClock)
{
    VirtualScheduler clock(QDateTime(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC));
    clock.install();
    const QDateTime seen = clock.now();
    clock.advance(5min);
    EXPECT_EQ(lang::ago(seen), u"il y a 5 min");
    EXPECT_EQ(lang::agoFr(seen), u"il y a 5 min");
}

TEST(Qel, LevelColours)
{
    const struct
    {
        const char *kind;
        QRgb colour;
    } cases[] = {
        { "block", Qel::Red },
        { "ban", Qel::Red },
        { "banned", Qel::Red },
        { "critical", Qel::Red },
        { "high", Qel::Red },
        { "challenge", Qel::Amber },
        { "medium", Qel::Amber },
        { "throttle", Qel::Violet },
        { "allow", Qel::Grey },
        { "low", Qel::Grey },
        { "money", Qel::Grey },
        { "", Qel::Grey },
        { "Block", Qel::Grey },
        { "HIGH", Qel::Grey },
        { "block ", Qel::Grey },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Qel::level(QString::fromUtf8(c.kind)), c.colour) << c.kind;
    EXPECT_EQ(Qel::Red, 0xFFE5484Du);
    EXPECT_EQ(Qel::Amber, 0xFFE6A23Cu);
    EXPECT_EQ(Qel::Violet, 0xFF8E85F0u);
    EXPECT_EQ(Qel::Grey, 0xFF9E9E9Eu);
}

TEST(Qel, FrenchDecisionAndSeverityLabels)
{
    const struct
    {
        const char *kind;
        const char *label;
    } decisions[] = {
        { "block", "bloqué" },
        { "challenge", "défi" },
        { "throttle", "ralenti" },
        { "allow", "observé" },
        { "ban", "banni" },
        { "money", "fraude paiement" },
        // Outside the table: unchanged, even where the colour table knows the word.
        { "banned", "banned" },
        { "Block", "Block" },
        { "critical", "critical" },
        { "", "" },
    };
    for (const auto &c : decisions)
        EXPECT_EQ(Qel::levelFr(QString::fromUtf8(c.kind)), QString::fromUtf8(c.label)) << c.kind;

    const struct
    {
        const char *severity;
        const char *label;
    } severities[] = {
        { "critical", "CRITIQUE" },
        { "high", "ÉLEVÉ" },
        { "medium", "MOYEN" },
        { "low", "FAIBLE" },
        { "info", "INFO" },
        // Outside the table: upper-cased, accents included; a capitalised known word is not known.
        { "Critical", "CRITICAL" },
        { "urgent", "URGENT" },
        { "élevé", "ÉLEVÉ" },
        { "", "" },
    };
    for (const auto &c : severities)
        EXPECT_EQ(Qel::severityFr(QString::fromUtf8(c.severity)), QString::fromUtf8(c.label)) << c.severity;
}

#include "lang_test.moc"

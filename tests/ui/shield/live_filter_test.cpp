// The live list's search and chips: which events each choice shows, events that arrive under a
// filter, the hidden count in both languages, clearing, and rows mapped back to their events.
#include "ui/shield/live_filter.h"

#include "common/lang.h"
#include "fake_clipboard.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <ostream>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

ShieldEvent event(const char *json)
{
    return ShieldEvent(json::parse(QByteArray(json))->as_object());
}

// Prepended in this order, so the list shows them newest (the last) first. Each is named by its
// address, or by its actor when it has none.
const char *const sample[] = {
    R"({"kind":"decision","action":"block","severity":"high","ip":"203.0.113.7","country":"DE",)"
    R"("method":"GET","path":"/api/products","rule":"SQLI-UNION"})",
    R"({"kind":"signal","action":"block","severity":"critical","actor":"fp:t13d1516h2","country":"RE",)"
    R"("method":"POST","path":"/api/Login","rule":"SQLI-AUTH-BYPASS","title":"SQL injection on login"})",
    R"({"kind":"ban","action":"block","severity":"high","ip":"198.51.100.23","country":"CI",)"
    R"("title":"Auto ban for 1h0m0s"})",
    R"({"kind":"decision","action":"challenge","severity":"medium","ip":"2001:db8::5","country":"US",)"
    R"("method":"GET","path":"/","rule":"BOT-UA"})",
    R"({"kind":"signal","action":"allow","severity":"info","ip":"192.0.2.1","country":"FR","method":"GET",)"
    R"("path":"/health","title":"Health check from the api gateway"})",
    R"({"kind":"decision","action":"throttle","severity":"low","ip":"192.0.2.44","method":"GET",)"
    R"("path":"/search?q=france","rule":"RATE-LIMIT"})",
};

const QString Db = QStringLiteral("203.0.113.7");
const QString Login = QStringLiteral("fp:t13d1516h2");
const QString Ban = QStringLiteral("198.51.100.23");
const QString Bot = QStringLiteral("2001:db8::5");
const QString Health = QStringLiteral("192.0.2.1");
const QString Slow = QStringLiteral("192.0.2.44");

class LiveFilterTest : public ::testing::Test
{
public:
    LiveFilterTest()
    {
        for (const char *json : sample)
            EXPECT_TRUE(list.prepend(event(json)));
    }
    /// The events shown, newest first, by name.
    [[nodiscard]] QStringList shown() const
    {
        QStringList names;
        for (int i = 0; i < filter.rowCount(); ++i) {
            const ShieldEvent &e = list.at(filter.mapToSource(filter.index(i, 0)).row()).event;
            names.append(e.ip().isEmpty() ? e.actor() : e.ip());
        }
        return names;
    }

    LiveList list;
    LiveFilter filter { list };
};

struct FilterCase
{
    const char *name;
    QString query;
    QStringList levels;
    QStringList decisions;
    QStringList expected;
};

void PrintTo(const FilterCase &c, std::ostream *os)
{
    *os << c.name;
}

const FilterCase filterCases[] = {
    { "WholeAddress", QStringLiteral("203.0.113.7"), {}, {}, { Db } },
    { "PartOfAnAddress", QStringLiteral("192.0.2."), {}, {}, { Slow, Health } },
    { "IPv6Address", QStringLiteral("DB8::"), {}, {}, { Bot } },
    { "ActorShownInPlaceOfTheAddress", QStringLiteral("T13D"), {}, {}, { Login } },
    { "PathInAnyCase", QStringLiteral("/API/LOGIN"), {}, {}, { Login } },
    { "Rule", QStringLiteral("sqli"), {}, {}, { Login, Db } },
    { "CountryName", QStringLiteral("allemagne"), {}, {}, { Db } },
    // "france" is both a country name and a word of a query string in a path.
    { "CountryNameOrPath", QStringLiteral("France"), {}, {}, { Slow, Health } },
    { "AccentsOfTheNameDropped", QStringLiteral("reunion"), {}, {}, { Login } },
    { "AccentsOfTheQueryDropped", QStringLiteral("ÉTATS-unis"), {}, {}, { Bot } },
    { "KeyboardApostrophe", QStringLiteral("cote d'ivoire"), {}, {}, { Ban } },
    { "TypographicApostrophe", QStringLiteral("Côte d’Ivoire"), {}, {}, { Ban } },
    { "SpacesAroundTheQuery", QStringLiteral("  /health "), {}, {}, { Health } },
    { "TheTitleIsNotSearched", QStringLiteral("gateway"), {}, {}, {} },
    { "NoMatch", QStringLiteral("zzz"), {}, {}, {} },
    { "OneLevel", {}, { QStringLiteral("high") }, {}, { Ban, Db } },
    { "TwoLevels", {}, { QStringLiteral("high"), QStringLiteral("critical") }, {}, { Ban, Login, Db } },
    { "BanIsItsOwnDecision", {}, {}, { QStringLiteral("ban") }, { Ban } },
    { "BlockLeavesTheBanOut", {}, {}, { QStringLiteral("block") }, { Login, Db } },
    { "Allowed", {}, {}, { QStringLiteral("allow") }, { Health } },
    { "LevelAndDecision", {}, { QStringLiteral("high") }, { QStringLiteral("block") }, { Db } },
    { "LevelAndDecisionThatNeverMeet", {}, { QStringLiteral("info") }, { QStringLiteral("block") }, {} },
    { "SearchAndLevel", QStringLiteral("192.0.2"), { QStringLiteral("low") }, {}, { Slow } },
    { "SearchAndBothGroups", QStringLiteral("api"), { QStringLiteral("critical"), QStringLiteral("high") },
        { QStringLiteral("block"), QStringLiteral("challenge") }, { Login, Db } },
};

class LiveFilterCases : public LiveFilterTest, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(LiveFilterCases, ShowsTheMatchingEventsAndCountsTheOthers)
{
    const FilterCase &c = GetParam();
    filter.setQuery(c.query);
    for (const QString &level : c.levels)
        filter.toggleLevel(level);
    for (const QString &decision : c.decisions)
        filter.toggleDecision(decision);
    EXPECT_EQ(shown(), c.expected);
    EXPECT_EQ(filter.count(), c.expected.size());
    EXPECT_EQ(filter.hidden(), int(std::size(sample)) - c.expected.size());
    EXPECT_TRUE(filter.filtering());
}

INSTANTIATE_TEST_SUITE_P(Choices, LiveFilterCases, ::testing::ValuesIn(filterCases),
    [](const ::testing::TestParamInfo<FilterCase> &info) { return std::string(info.param.name); });

TEST_F(LiveFilterTest, EventsThatArriveUnderAFilterAreShownOrCountedAsHidden)
{
    filter.setQuery(QStringLiteral("sqli"));
    filter.toggleLevel(QStringLiteral("critical"));
    ASSERT_EQ(shown(), QStringList { Login });
    QSignalSpy counts(&filter, &LiveFilter::countsChanged);

    ASSERT_TRUE(list.prepend(event(R"({"kind":"signal","severity":"critical","ip":"203.0.113.99","rule":"SQLI-X"})")));
    EXPECT_EQ(shown(), (QStringList { QStringLiteral("203.0.113.99"), Login }));
    EXPECT_EQ(filter.hidden(), 5);
    ASSERT_TRUE(list.prepend(event(R"({"kind":"signal","severity":"high","ip":"203.0.113.98","rule":"SQLI-X"})")));
    EXPECT_EQ(filter.count(), 2);
    EXPECT_EQ(filter.hidden(), 6) << "a hidden arrival still counts";
    EXPECT_GE(counts.count(), 2);

    // Up to the capacity, with hidden events: the oldest ones, the shown SQLI-AUTH-BYPASS among them,
    // drop out of the list and out of the filter.
    while (list.count() < LiveList::Capacity)
        ASSERT_TRUE(list.prepend(event(R"({"kind":"signal","severity":"low","ip":"192.0.2.9"})")));
    EXPECT_EQ(filter.count(), 2);
    EXPECT_EQ(filter.hidden(), LiveList::Capacity - 2);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(list.prepend(event(R"({"kind":"signal","severity":"low","ip":"192.0.2.9"})")));
    EXPECT_EQ(list.count(), LiveList::Capacity);
    EXPECT_EQ(shown(), QStringList { QStringLiteral("203.0.113.99") });
    EXPECT_EQ(filter.hidden(), LiveList::Capacity - 1);

    // The stored events, added behind the live ones, go through the same filter.
    LiveList stored;
    LiveFilter storedFilter(stored);
    storedFilter.setQuery(QStringLiteral("allemagne"));
    stored.appendStored({ event(sample[0]), event(sample[1]) });
    EXPECT_EQ(storedFilter.count(), 1);
    EXPECT_EQ(storedFilter.hidden(), 1);
}

TEST_F(LiveFilterTest, ClearingShowsTheWholeListAgain)
{
    filter.setQuery(QStringLiteral("zzz"));
    filter.toggleLevel(QStringLiteral("high"));
    filter.toggleDecision(QStringLiteral("ban"));
    ASSERT_EQ(filter.count(), 0);
    QSignalSpy query(&filter, &LiveFilter::queryChanged);
    QSignalSpy chips(&filter, &LiveFilter::chipsChanged);
    QSignalSpy filtering(&filter, &LiveFilter::filteringChanged);

    filter.clear();
    EXPECT_EQ(shown(), (QStringList { Slow, Health, Bot, Ban, Login, Db }));
    EXPECT_EQ(filter.hidden(), 0);
    EXPECT_EQ(filter.hiddenText(), QString());
    EXPECT_EQ(filter.query(), QString());
    EXPECT_FALSE(filter.filtering());
    EXPECT_TRUE(filter.levels().isEmpty());
    EXPECT_TRUE(filter.decisions().isEmpty());
    EXPECT_EQ(query.count(), 1);
    EXPECT_EQ(chips.count(), 1);
    EXPECT_EQ(filtering.count(), 1);

    // A chip checked twice is unchecked; an unknown one changes nothing.
    filter.toggleDecision(QStringLiteral("challenge"));
    EXPECT_EQ(shown(), QStringList { Bot });
    filter.toggleDecision(QStringLiteral("challenge"));
    filter.toggleDecision(QStringLiteral("Challenge"));
    filter.toggleLevel(QStringLiteral("severe"));
    EXPECT_EQ(filter.count(), int(std::size(sample)));
    EXPECT_FALSE(filter.filtering());
    // Blank is no search.
    filter.setQuery(QStringLiteral("   "));
    EXPECT_FALSE(filter.filtering());
    EXPECT_EQ(filter.count(), int(std::size(sample)));
}

TEST_F(LiveFilterTest, TextsInEitherLanguage)
{
    struct Case
    {
        const char *lang;
        const char *query;
        const char *hidden;
        const char *firstLevel;
        const char *lastDecision;
    };
    const Case cases[] = {
        { "fr", "", "", "Critique", "Banni" },
        { "fr", "203.0.113.7", "5 événements masqués", "Critique", "Banni" },
        { "fr", "192.0.2", "4 événements masqués", "Critique", "Banni" },
        { "fr", "/", "1 événement masqué", "Critique", "Banni" },
        { "en", "203.0.113.7", "5 events hidden", "Critical", "Banned" },
        { "en", "/", "1 event hidden", "Critical", "Banned" },
    };
    for (const Case &c : cases) {
        AppLang::instance().setValue(QString::fromUtf8(c.lang));
        filter.setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(filter.hiddenText(), QString::fromUtf8(c.hidden)) << c.lang << " " << c.query;
        EXPECT_EQ(filter.levelChips().first().toMap().value(QStringLiteral("label")).toString(),
            QString::fromUtf8(c.firstLevel));
        EXPECT_EQ(filter.decisionChips().last().toMap().value(QStringLiteral("label")).toString(),
            QString::fromUtf8(c.lastDecision));
    }
    EXPECT_EQ(filter.noMatchText(), "No event matches the filter.");
    AppLang::instance().setValue(QStringLiteral("fr"));
    EXPECT_EQ(filter.noMatchText(), "Aucun événement ne correspond au filtre.");
    EXPECT_EQ(filter.clearText(), "Tout afficher");
}

TEST_F(LiveFilterTest, AShownRowsMenuActsOnItsOwnEvent)
{
    FakeClipboard clipboard;
    Clipboard::setInstance(&clipboard);
    filter.setQuery(QStringLiteral("products"));
    ASSERT_EQ(filter.count(), 1);
    EXPECT_EQ(filter.data(filter.index(0, 0), LiveList::TitleRole).toString(), "Bloquée");
    EXPECT_EQ(filter.menu(0).size(), 2);
    filter.trigger(0, QStringLiteral("address"));
    EXPECT_EQ(clipboard.text(), Db) << "the oldest event, not the list's first row";
    EXPECT_TRUE(filter.menu(1).isEmpty());
    filter.trigger(1, QStringLiteral("address"));
    EXPECT_EQ(clipboard.text(), Db);
    Clipboard::setInstance(nullptr);
}

} // namespace

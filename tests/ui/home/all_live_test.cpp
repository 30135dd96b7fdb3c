// The page of every pairing's live events: its merged list, its filter, and how it rides on the
// pairings' links (it opens no stream of its own, follows the list, and says who does not answer).
#include "ui/home/all_live.h"

#include "coro_helpers.h"
#include "fake_http_client.h"
#include "link/pairing_record.h"
#include "memory_secure_store.h"
#include "virtual_scheduler.h"

#include "platform/http_client.h"
#include "platform/secure_store.h"
#include "shield/seal.h"
#include "ui/shield/live_list.h"

#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

// Builds a row whose name is the id in capitals and whose time is `second` seconds after 10:00, so
// 100 means 10:01:40. Keeping the times this small lets order print them back as the same numbers.
AllLiveList::Row row(const QString &pairing, int second, const QString &title = QStringLiteral("Injection SQL"))
{
    AllLiveList::Row r;
    r.pairingId = pairing;
    r.pairingName = pairing.toUpper();
    r.title = title;
    r.time = QDateTime(QDate(2026, 3, 14), QTime(10, 0)).addSecs(second);
    // The line break keeps the last word of the name from running into the first word of the
    // title.
    r.searchText = LiveList::searchKey(r.pairingName + QLatin1Char('\n') + title);
    return r;
}

// Turns the list into short text from its first row down, undoing row: a row made with "c" and 12
// reads "c@12". It looks at the time of day alone, so the offsets must stay within one day.
QStringList order(const AllLiveList &list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.at(i).pairingId + QLatin1Char('@') + QString::number(QTime(10, 0).secsTo(list.at(i).time.time()));
    return out;
}

} // namespace

TEST(AllLiveList, RowsTakeTheirPlaceByTimeAndTheOldestLeaveBeyondTheBound)
{
    AllLiveList list;
    list.add(row("a", 10));
    list.add(row("b", 12));
    list.add(row("a", 11)); // a late one from another pairing's clock
    list.add(row("c", 12)); // the same instant: after what came first
    // The list reads newest first: 11 slips in between 12 and 10, and of two equal times the later
    // arrival stands above the earlier one.
    EXPECT_EQ(order(list), (QStringList { "c@12", "b@12", "a@11", "a@10" }));

    // All of these are newer than the four rows already there, so by the end those four have been
    // pushed out and the oldest one left is b@100.
    for (int i = 0; i < AllLiveList::Capacity; ++i)
        list.add(row("b", 100 + i));
    EXPECT_EQ(list.count(), AllLiveList::Capacity);
    EXPECT_EQ(order(list).last(), QStringLiteral("b@100"));
    list.add(row("a", 5)); // older than everything kept: not shown at all
    EXPECT_EQ(list.count(), AllLiveList::Capacity);
    EXPECT_EQ(order(list).last(), QStringLiteral("b@100"));

    // All the rows left belong to b, so dropping it must empty the list; a@5, had it been kept,
    // would still be there.
    list.dropPairing(QStringLiteral("b"));
    EXPECT_EQ(list.count(), 0);
}

TEST(AllLiveList, DroppingAPairingKeepsTheOthersInOrder)
{
    AllLiveList list;
    // Rows 0 and 3 go to a, and 1, 2, 4 and 5 to b, so the rows dropped are not next to each
    // other.
    for (int i = 0; i < 6; ++i)
        list.add(row(i % 3 == 0 ? QStringLiteral("a") : QStringLiteral("b"), i));
    list.dropPairing(QStringLiteral("a"));
    EXPECT_EQ(order(list), (QStringList { "b@5", "b@4", "b@2", "b@1" }));
}

TEST(AllLiveFilter, TheSearchAndThePairingChipNarrowTheList)
{
    AllLiveList list;
    list.add(row("boutique", 1, QStringLiteral("Injection SQL")));
    list.add(row("atelier", 2, QStringLiteral("Force brute")));
    list.add(row("boutique", 3, QStringLiteral("Robot Évité")));
    AllLiveFilter filter(&list);
    struct Case
    {
        const char *what;
        QString query;
        QString pairing;
        int shown;
    };
    // "boutique sql" finds one row because the words may lie in different parts: the name gives
    // "boutique" to two rows, but only one of their titles has "sql". "force" with the boutique
    // chip finds none, as that word is in the atelier's row.
    const QList<Case> cases {
        { "everything", {}, {}, 3 },
        { "a word, folded", QStringLiteral("evite"), {}, 1 },
        { "the pairing's name is searched too", QStringLiteral("ATELIER"), {}, 1 },
        { "every word must be there", QStringLiteral("boutique sql"), {}, 1 },
        { "one pairing", {}, QStringLiteral("boutique"), 2 },
        { "one pairing and a word", QStringLiteral("force"), QStringLiteral("boutique"), 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both settings are written for each case, empty ones too, because the same filter is kept
        // and would otherwise carry over the previous case.
        filter.setQuery(c.query);
        filter.setPairing(c.pairing);
        EXPECT_EQ(filter.rowCount(), c.shown);
    }
}

namespace {

/// Every pairing's far end on a fake client, by address: streams stay open and are fed by the test.
class AllLiveScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The virtual clock goes in first, before the objects whose work it runs; the tests then
        // move that work on with runPending.
        clock.install();
        SecureStore::setInstance(&secure);
        pairings = std::make_unique<Pairings>(ShieldStore(), [this](const QString &base) -> std::unique_ptr<HttpClient> {
            auto client = std::make_unique<FakeHttpClient>();
            client->setScheduler(&clock);
            const QString host = QUrl(base).host();
            client->setHandler([this, host](const HttpRequest &request) {
                // Just these two paths count as streams; any other request gets the small device
                // answer.
                const bool stream = request.url.path() == u"/api/stream" || request.url.path() == u"/api/live";
                if (!stream)
                    return FakeHttpClient::json(200, R"({"device":{}})");
                // Counted before the check for hosts that are down, so refused attempts are
                // included.
                ++streams[host];
                // Looked up at each request, so a test can bring a host down after its pairing was
                // added.
                if (down.contains(host))
                    return FakeHttpClient::json(500, R"({"error":"starting"})");
                // Opens the stream with no events in it; the test pushes them later through the
                // client's feed.
                return FakeHttpClient::Answer { 200, { { "Content-Type", "text/event-stream" } }, {}, true, nullptr, false };
            });
            // Borrowed: the returned pointer owns the client, and a later client for the same host
            // takes this place in the map.
            clients[host] = client.get();
            return client;
        });
        links = std::make_unique<Links>(*pairings);
    }
    void TearDown() override
    {
        // Taken down from the top: the screen was built on the links, and the links on the
        // pairings, so each goes before what it refers to. The clock then runs what this left
        // pending, while the fixture's members still exist.
        screen.reset();
        links.reset();
        pairings.reset();
        clock.runPending();
        SecureStore::setInstance(nullptr);
    }

    void pair(const QString &id, const QString &kind = QStringLiteral("shield"))
    {
        run(pairings->add(pairingRecord(id, kind), newDeviceKey()));
        // Lets the work set off by the new pairing finish, so the next step of a test starts from
        // a settled state.
        clock.runPending();
    }
    /// Sends `lines` down the open stream of pairing `id`.
    void send(const QString &id, const QByteArray &lines)
    {
        // Indexing the map with an unknown id inserts a null client, which the assertion below
        // turns into a plain failure.
        FakeHttpClient *client = clients[id + QStringLiteral(".example")];
        ASSERT_NE(client, nullptr);
        const auto feed = client->lastFeed();
        ASSERT_TRUE(feed && !feed->closed());
        // An event in a stream ends at a blank line, so `lines` has to finish with two line breaks
        // for the last one to be delivered.
        feed->data(lines);
        clock.runPending();
    }

    VirtualScheduler clock;
    MemorySecureStore secure;
    std::map<QString, FakeHttpClient *> clients;
    std::map<QString, int> streams;
    QSet<QString> down;
    std::unique_ptr<Pairings> pairings;
    std::unique_ptr<Links> links;
    std::unique_ptr<AllLiveScreen> screen;
    // The second part is the app to open, empty when the row names none.
    QList<std::pair<QString, std::optional<QString>>> opened;

    // Builds the page once the pairings have been read, then runs the clock so that the work it
    // starts is done before the test looks.
    void show()
    {
        (void)run(pairings->all());
        screen = std::make_unique<AllLiveScreen>(*links, [this](const Shield &pairing, std::optional<QString> app) {
            opened.append({ pairing.id, app });
        });
        clock.runPending();
    }
};

} // namespace

TEST_F(AllLiveScreenTest, EventsOfEveryPairingComeThroughTheirLinksIntoOneList)
{
    pair("boutique");
    pair("atelier", QStringLiteral("cloud"));
    // The desktop watcher's subscription, as in the window: the page adds none of its own streams.
    const auto watcher = links->shield(pairingRecord("boutique"))->subscribe(LinkBase::Pace::Watch, {});
    // Runs before the page exists, so the page finds the watcher's subscription already in place.
    clock.runPending();
    show();
    // Sorted by id: boutique was paired first but comes second here.
    EXPECT_EQ(screen->subscribed(), (QList<QString> { "atelier", "boutique" }));
    EXPECT_EQ(streams["boutique.example"], 1) << "one stream for the watcher and the page";
    // Nobody else watches the atelier, so this single stream is there for the page.
    EXPECT_EQ(streams["atelier.example"], 1);

    send("boutique",
        R"(data: {"kind":"decision","action":"block","severity":"high","ip":"203.0.113.7","path":"/login","rule":"SQLI-1","title":"Injection SQL"})"
        "\n\n");
    send("atelier",
        "event: attack\ndata: {\"app\":\"p1\",\"host\":\"shop.example\",\"ip\":\"198.51.100.4\",\"fr\":\"Force brute\","
        "\"path\":\"/wp-login.php\"}\n\n");
    // The third message carries counters and no attack, so the number of rows stays at two.
    send("atelier", "event: tick\ndata: {\"requests\":3,\"blocked\":0,\"apps\":[]}\n\n");
    ASSERT_EQ(screen->rows().count(), 2) << "only attacks and the shield's events are rows";
    // Neither event carries a time, so the test looks for both names without relying on which row
    // comes first.
    QStringList names;
    for (int i = 0; i < screen->rows().count(); ++i)
        names << screen->rows().at(i).pairingName;
    EXPECT_TRUE(names.contains(QStringLiteral("BOUTIQUE")) && names.contains(QStringLiteral("ATELIER")));

    // A row opens its pairing's screen, a Skerra attack with its app.
    for (int i = 0; i < screen->count(); ++i)
        screen->openRow(i);
    ASSERT_EQ(opened.size(), 2);
    // Matched by id for the same reason: the atelier's row passes on the "p1" of its event, the
    // boutique's passes no app.
    for (const auto &[id, app] : opened)
        EXPECT_EQ(app, id == u"atelier" ? std::optional<QString>(QStringLiteral("p1")) : std::nullopt) << id.toStdString();

    // The chip of one pairing shows its rows only.
    screen->choosePairing(QStringLiteral("atelier"));
    EXPECT_EQ(screen->count(), 1);
    // Two pairings give three chips, and choosing one narrows the rows without taking chips away.
    EXPECT_EQ(screen->pairingChips().size(), 3);
}

TEST_F(AllLiveScreenTest, ItFollowsThePairingsAndSaysWhichDoNotAnswer)
{
    pair("boutique");
    pair("kora");
    // Set before the page is shown, so the stream it asks for is answered with a 500.
    down.insert(QStringLiteral("kora.example"));
    show();
    EXPECT_EQ(screen->silentText(), QStringLiteral("Ne répond pas : KORA"));
    send("boutique", R"(data: {"kind":"decision","action":"block","severity":"high","ip":"203.0.113.7","title":"x"})" "\n\n");
    EXPECT_EQ(screen->rows().count(), 1);

    // A pairing added while the page is shown is followed; one removed leaves with its rows and link.
    pair("atelier", QStringLiteral("cloud"));
    // No wait is needed here, since pair has already run the clock.
    EXPECT_TRUE(screen->subscribed().contains(QStringLiteral("atelier")));
    run(pairings->remove(QStringLiteral("boutique")));
    clock.runPending();
    EXPECT_FALSE(screen->subscribed().contains(QStringLiteral("boutique")));
    // The single row came from the boutique, so the list is empty once that pairing is removed.
    EXPECT_EQ(screen->rows().count(), 0);
    EXPECT_FALSE(links->linked().contains(QStringLiteral("boutique")));

    // The page gone, nobody subscribes: the links close their streams.
    screen.reset();
    // Gives the links a turn to act on the page's departure before the subscribers are counted.
    clock.runPending();
    // Asked of the two pairings that remain, one of each kind; the boutique was removed above.
    EXPECT_EQ(links->shield(pairingRecord("kora"))->subscribers(), 0);
    EXPECT_EQ(links->cloud(pairingRecord("atelier", QStringLiteral("cloud")))->subscribers(), 0);
}

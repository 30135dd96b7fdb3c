// The approvals, internal networks, issuer and incidents cards: their texts, and their flows with a
// scripted user, a device-owner stand-in and a shield in memory.
#include "ui/shield_features/approvals_card.h"

#include "common/lang.h"
#include "coro_helpers.h"
#include "platform/device_owner.h"
#include "route_shield.h"
#include "scripted_ui_host.h"
#include "shield/models.h"
#include "ui/shield_features/shield_cards.h"
#include "ui/incidents/incidents_card.h"
#include "ui/incidents/incidents_screen.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

// The narrow no-break space, U+202F, that groups digits in the expected texts. It looks like an
// ordinary space in a literal, so the tests join it in by name.
const QString Nnbsp = QStringLiteral("\u202F");

// Text that is not a JSON object marks the test as failed but still yields an empty object, so the
// test runs on with every field missing. The check is an EXPECT because gtest's ASSERT macros
// return without a value and cannot be used in a function that returns one.
json::bj::object object(std::string_view text)
{
    auto v = json::parse(text);
    EXPECT_TRUE(v && v->is_object()) << text;
    return v && v->is_object() ? v->as_object() : json::bj::object();
}

Approval approval(const char *json)
{
    return Approval(object(json));
}

/// Answers the two questions as scripted and records the reasons it was shown.
class ScriptedOwner final : public DeviceOwner
{
public:
    /// None: the system cannot tell whether it has owner authentication.
    std::optional<bool> isSupported = true;
    // None makes authenticate() throw, which stands for a question that could not be put at all,
    // as opposed to one answered with a refusal.
    std::optional<DeviceAuth> answer = DeviceAuth::Authorised;
    QStringList reasons;
    QCoro::Task<bool> supported() override
    {
        // The throw happens inside a coroutine, so the caller meets it when it awaits the task.
        if (!isSupported)
            throw Error(QStringLiteral("the system bus did not answer"));
        co_return *isSupported;
    }
    QCoro::Task<DeviceAuth> authenticate(QString reason) override
    {
        // Recorded before the possible throw, so a question that then fails still counts as asked.
        // The "asking failed" case relies on this.
        reasons.append(reason);
        if (!answer)
            throw Error(QStringLiteral("no authentication possible"));
        co_return *answer;
    }
};

// Shared ground for the card tests: one clock, one scripted owner and one shield in memory per
// test. A test that runs several cases in a loop must clear what these have recorded itself, since
// SetUp runs once per test and not once per case.
class CardsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        // The instance is a plain pointer to a member of the fixture, which is why TearDown takes
        // it back before the fixture is destroyed.
        DeviceOwner::setInstance(&owner);
        // The routes belong to an approval with the id "a/1 b". The slash must arrive as %2F and
        // the space as %20, otherwise the id would split into two path segments and miss the
        // route.
        shield->set("POST /api/approvals/a%2F1%20b/approve", 200, "{}");
        shield->set("POST /api/approvals/a%2F1%20b/reject", 200, "{}");
    }
    void TearDown() override { DeviceOwner::setInstance(nullptr); }
    // Gives a card a refresh that only counts its calls. The callback holds the fixture's address,
    // so cards made with it must not outlive the test, and all cards of one test add to the same
    // counter.
    Refresh countingRefresh()
    {
        return [this]() -> QCoro::Task<void> {
            ++refreshes;
            co_return;
        };
    }
    // Runs the work waiting on the virtual clock. Flows are started first and settled afterwards;
    // their results are checked only after this call.
    void settle() { clock.runPending(); }

    VirtualScheduler clock;
    ScriptedOwner owner;
    ScriptedUiHost host;
    std::shared_ptr<RouteShield> shield = std::make_shared<RouteShield>();
    std::shared_ptr<ShieldApi> api = routeApi(shield);
    int refreshes = 0;
};

// Amounts are shown as whole numbers: 1234.5 becomes 1 235, and -2.5 becomes -3 rather than -2
// because halves move away from zero.
TEST(ApprovalTexts, MoneyRoundsHalvesAwayFromZeroAndGroups)
{
    EXPECT_EQ(money(1234.5), "1" + Nnbsp + "235");
    EXPECT_EQ(money(0), "0");
    EXPECT_EQ(money(-2.5), "-3");
    // Far beyond what 64 bits hold, so the amount stops at the largest qint64. Converting such a
    // double directly would be undefined behaviour in C++, so the limit has to apply before the
    // conversion.
    EXPECT_EQ(money(1e300), lang::fmt(std::numeric_limits<qint64>::max()));
    // NaN compares false with every number, so a range check alone does not catch it. It reads as
    // "0", and so does the missing amount below.
    EXPECT_EQ(money(std::nan("")), "0");
    EXPECT_EQ(money(approval("{}").amount()), "0");
}

TEST(ApprovalTexts, StatusLinesAndDeciders)
{
    struct Case
    {
        const char *json;
        const char *text;
    };
    // The decider is put into words: "dashboard" becomes "le tableau de bord", "phone X" becomes
    // "le téléphone X", and another name such as "marie" stays as it is. A status without a text
    // of its own, here "cancelled", is shown raw, and a pending request without an expiry leaves
    // the time blank after "expire à ".
    for (const Case c : {
             Case { R"({"status":"approved","decided_by":"dashboard"})",
                 "Validée par le tableau de bord, envoi en cours" },
             Case { R"({"status":"done","decided_by":"dashboard","result_status":201})",
                 "Validée par le tableau de bord · réponse 201" },
             Case { R"({"status":"failed","decided_by":"phone Pixel de Awa"})",
                 "Validée par le téléphone Pixel de Awa · échec de l’envoi" },
             Case { R"({"status":"rejected","decided_by":"marie"})", "Refusée par marie" },
             Case { R"({"status":"expired"})", "Expirée sans réponse" },
             Case { R"({"status":"cancelled"})", "cancelled" },
             Case { R"({"status":"pending"})", "En attente · expire à " },
         }) {
        EXPECT_EQ(approvalStatus(approval(c.json)), QString::fromUtf8(c.text)) << c.json;
    }
    // Built in local time but sent as UTC, so the expected 15:24 does not depend on the time zone
    // of the machine running the test.
    const QDateTime expires(QDate(2026, 3, 14), QTime(15, 24), Qt::LocalTime);
    EXPECT_EQ(approvalStatus(approval(
                  ("{\"status\":\"pending\",\"expires\":\"" + expires.toUTC().toString(Qt::ISODate) + "\"}").toUtf8())),
        "En attente · expire à 15:24");
}

// The list mixes both kinds in one order, with a decided item ahead of the pending one, so the
// card has to sort them apart itself. The bare 5 among the items is passed over and does not make
// the list unreadable.
TEST_F(CardsTest, TheCardListsPendingBlocksThenTheFirstFiveDecided)
{
    ApprovalsCard card(api, host, countingRefresh());
    card.setApprovals(Approvals(object(R"({"enabled":true,"items":[
        {"id":"d1","status":"done","amount":10,"method":"POST","path":"/p","result_status":200,"decided_by":"dashboard"},
        {"id":"p1","status":"pending","amount":1234.5,"method":"POST","path":"/refund","ip":"10.0.0.1"},
        5,
        {"id":"d2","status":"rejected"},{"id":"d3","status":"expired"},{"id":"d4","status":"x"},
        {"id":"d5","status":"x"},{"id":"d6","status":"x"}
    ]})")));
    EXPECT_TRUE(card.attention());
    EXPECT_EQ(card.pendingText(), "1 en attente");
    EXPECT_FALSE(card.empty());
    ASSERT_EQ(card.pending().size(), 1);
    const QVariantMap block = card.pending().first().toMap();
    EXPECT_EQ(block["amount"].toString(), "1" + Nnbsp + "235");
    EXPECT_EQ(block["route"].toString(), "POST /refund");
    EXPECT_EQ(block["requester"].toString(), "compte inconnu · 10.0.0.1 · demandée à ");
    // Six decided items are in the list, d1 to d6, so the last one is cut off.
    ASSERT_EQ(card.decided().size(), ApprovalsCard::DecidedShown);
    EXPECT_EQ(card.decided().first().toMap()["title"].toString(), "10 · POST /p");
    // Starts with the separator because this item has no time to put in front of it.
    EXPECT_EQ(card.decided().first().toMap()["subtitle"].toString(), " · Validée par le tableau de bord · réponse 200");

    // Only decided ones: no pending block and no empty text.
    card.setApprovals(Approvals(object(R"({"enabled":true,"items":[{"status":"done"}]})")));
    EXPECT_FALSE(card.attention());
    // Empty means neither pending nor decided items: one decided item is enough to keep the empty
    // text away, even though nothing is waiting.
    EXPECT_FALSE(card.empty());
    EXPECT_EQ(card.pendingText(), "");
    EXPECT_FALSE(card.failed());
    card.setApprovals(Approvals(object(R"({"enabled":true,"items":[]})")));
    EXPECT_TRUE(card.empty());
    EXPECT_EQ(card.emptyText(), "Aucune opération en attente.");
}

// A list the card cannot read is a failure of the card, said as such: never "nothing pending", and no
// operation of it is offered for a decision.
TEST_F(CardsTest, AListThatCannotBeReadIsSaidAndNeverShownAsEmpty)
{
    ApprovalsCard card(api, host, countingRefresh());
    const char *good = R"({"enabled":true,"items":[{"id":"p1","status":"pending","amount":5}]})";
    // Each list has one wrong type somewhere: the items themselves, a status, a user, an id or a
    // path. In the third, a readable pending operation stands next to the bad one, and it must
    // disappear too: one unreadable operation discards the whole list.
    for (const char *wrong : {
             R"({"enabled":true,"items":{"a":1}})",
             R"({"enabled":true,"items":"none"})",
             R"({"enabled":true,"items":[{"id":"p1","status":"pending"},{"id":"bad","status":7}]})",
             R"({"enabled":true,"items":[{"id":"p1","status":"pending","user":{"name":"x"}}]})",
             R"({"enabled":true,"items":[{"id":null,"status":"pending","path":["/a"]}]})",
         }) {
        SCOPED_TRACE(wrong);
        // A readable list goes in first each time, so the empty results below prove that the old
        // operations were removed and not merely that none were ever there.
        card.setApprovals(Approvals(object(good)));
        ASSERT_EQ(card.pending().size(), 1);
        card.setApprovals(Approvals(object(wrong)));
        EXPECT_TRUE(card.failed());
        EXPECT_EQ(card.failedText(), "Le bouclier ne répond pas.");
        EXPECT_FALSE(card.empty()) << "an unreadable list is no empty list";
        EXPECT_FALSE(card.attention());
        EXPECT_EQ(card.pendingText(), "");
        EXPECT_TRUE(card.pending().isEmpty());
        EXPECT_TRUE(card.decided().isEmpty());
        EXPECT_TRUE(card.pendingApprovals().isEmpty());
    }
    // The failure does not stick: the next readable list clears it and brings the operation back.
    card.setApprovals(Approvals(object(good)));
    EXPECT_FALSE(card.failed());
    EXPECT_EQ(card.pending().size(), 1);
}

// The approval dialog opens with the request's detail and names the requester and address. The
// rejection dialog keeps to route and amount, then says what the application will receive.
TEST_F(CardsTest, TheDialogsSayWhatIsDecided)
{
    const Approval a = approval(
        R"({"id":"x","amount":1234.5,"method":"POST","path":"/payouts","ip":"1.2.3.4","detail":"Virement"})");
    EXPECT_EQ(ApprovalsCard::approveDialogText(a),
        "Virement\n\nPOST /payouts\nMontant : 1" + Nnbsp
            + "235\nDemandée par un compte inconnu depuis 1.2.3.4\n\nElle sera envoyée à l’application.");
    EXPECT_EQ(ApprovalsCard::rejectDialogText(a), "POST /payouts · 1" + Nnbsp + "235\nL’application recevra un refus.");
}

// A hostile shield cannot turn the requester around: its direction controls are written out, in the
// card's requester line as in the dialog that asks for the decision.
TEST_F(CardsTest, DirectionControlsInARequestAreWrittenOut)
{
    // The two controls arrive in different forms: U+202E as raw UTF-8 bytes in the name, U+2066 as
    // a JSON escape in the address. The hex escape ends at the "n" of "nimda" only because n is no
    // hex digit; a name starting with a to f would be swallowed into it.
    const std::string request
        = "{\"id\":\"x\",\"status\":\"pending\",\"amount\":90,\"method\":\"POST\",\"path\":\"/pay\","
          "\"user\":\"\xE2\x80\xAEnimda\",\"ip\":\"10.0.0.1\\u2066\"}";
    ApprovalsCard card(api, host, countingRefresh());
    card.setApprovals(Approvals(object(R"({"enabled":true,"items":[)" + request + "]}")));
    ASSERT_EQ(card.pending().size(), 1);
    EXPECT_EQ(card.pending().first().toMap()["requester"].toString(), "\\u202Enimda · 10.0.0.1\\u2066 · demandée à ");
    EXPECT_TRUE(ApprovalsCard::approveDialogText(approval(request.c_str()))
                    .contains("Demandée par \\u202Enimda depuis 10.0.0.1\\u2066"));
}

// One path through the approval. None in `supported` or `answer` makes the matching owner question
// throw, and a null `snack` means that no message may appear.
struct ApproveCase
{
    const char *name;
    bool dialogYes;
    std::optional<bool> supported;
    std::optional<DeviceAuth> answer;
    bool sent;
    const char *snack;
};

// The order is dialog, support question, owner question, sending. A device without owner
// authentication goes ahead on the dialog alone, so its scripted Refused is never asked for. When
// support cannot be determined, the approval stops instead: an error there must not be taken for
// "not supported".
TEST_F(CardsTest, ApprovingNeedsTheDialogAndTheDeviceOwner)
{
    const std::vector<ApproveCase> cases {
        { "authorised", true, true, DeviceAuth::Authorised, true, "Opération validée." },
        { "refused", true, true, DeviceAuth::Refused, false, "Validation annulée : identité non confirmée." },
        { "cancelled", true, true, DeviceAuth::Cancelled, false, "Validation annulée : identité non confirmée." },
        { "asking failed", true, true, std::nullopt, false, "Validation annulée : identité non confirmée." },
        { "no agent", true, true, DeviceAuth::NoAgent, false, "Validation annulée : identité non confirmée." },
        { "not supported", true, false, DeviceAuth::Refused, true, "Opération validée." },
        { "support unknown", true, std::nullopt, DeviceAuth::Authorised, false,
            "Validation annulée : identité non confirmée." },
        { "dialog dismissed", false, true, DeviceAuth::Authorised, false, nullptr },
    };
    for (const ApproveCase &c : cases) {
        // Shield, owner and counter are shared by all cases and are cleared here, while the host
        // and the card are new each time. Without this, a request sent in one case would show up
        // in the next.
        shield->sent.clear();
        owner.reasons.clear();
        owner.isSupported = c.supported;
        owner.answer = c.answer;
        refreshes = 0;
        ScriptedUiHost ui;
        ApprovalsCard card(api, ui, countingRefresh());
        // The answer is scripted before the flow starts, so that it is there when the dialog asks.
        ui.answerConfirm(c.dialogYes);
        auto flow = watch(card.approveFlow(approval(R"({"id":"a/1 b","amount":1234.5,"status":"pending"})")));
        settle();
        ASSERT_TRUE(flow.done()) << c.name;
        ASSERT_EQ(ui.confirms().size(), 1) << c.name;
        EXPECT_EQ(ui.confirms()[0].title, "Valider cette opération ?");
        EXPECT_EQ(ui.confirms()[0].confirmLabel, "Valider");
        EXPECT_EQ(shield->routes(), c.sent ? QStringList { "POST /api/approvals/a%2F1%20b/approve" } : QStringList())
            << c.name;
        EXPECT_EQ(ui.snacks(), c.snack ? QStringList { QString::fromUtf8(c.snack) } : QStringList()) << c.name;
        // The panel reloads after a decision was sent, not after a refusal of the owner.
        EXPECT_EQ(refreshes, c.sent ? 1 : 0) << c.name;
        // Unknown support counts as false here, because the flow ends before the owner is asked.
        // Where the question is put, its reason carries the rounded amount, 1 235 for 1234.5.
        if (c.dialogYes && c.supported.value_or(false))
            EXPECT_EQ(owner.reasons, QStringList { "Confirmer la validation de 1" + Nnbsp + "235" }) << c.name;
        else
            EXPECT_TRUE(owner.reasons.isEmpty()) << c.name;
    }
}

TEST_F(CardsTest, RejectingNeedsTheDialogOnly)
{
    // Both answers run against the same owner, so the check after the loop covers them together:
    // neither rejecting nor backing out asks for the device owner.
    for (const bool yes : { true, false }) {
        shield->sent.clear();
        ScriptedUiHost ui;
        ApprovalsCard card(api, ui, countingRefresh());
        ui.answerConfirm(yes);
        auto flow = watch(card.rejectFlow(approval(R"({"id":"a/1 b","amount":3,"method":"GET","path":"/x"})")));
        settle();
        ASSERT_TRUE(flow.done());
        EXPECT_TRUE(ui.confirms()[0].destructive);
        EXPECT_EQ(ui.confirms()[0].confirmLabel, "Refuser");
        EXPECT_EQ(shield->routes(), yes ? QStringList { "POST /api/approvals/a%2F1%20b/reject" } : QStringList());
        EXPECT_EQ(ui.snacks(), yes ? QStringList { "Opération refusée." } : QStringList());
    }
    EXPECT_TRUE(owner.reasons.isEmpty());
}

// Once a decision has been sent, the panel reloads whatever came back, since a refusal such as
// "expired" means that the list on screen is out of date.
TEST_F(CardsTest, ARefusedDecisionShowsTheShieldsTextAndStillRefreshes)
{
    shield->set("POST /api/approvals/a%2F1%20b/approve", 409, R"({"error":"Demande expirée"})");
    ApprovalsCard card(api, host, countingRefresh());
    host.answerConfirm(true);
    auto flow = watch(card.approveFlow(approval(R"({"id":"a/1 b"})")));
    settle();
    EXPECT_EQ(host.snacks(), QStringList { "Demande expirée" });
    EXPECT_EQ(refreshes, 1);

    // Here the request itself fails, so there is no text from the shield to show and the general
    // message takes its place. The counter goes on from the first attempt, hence 2.
    shield->broken = { "POST /api/approvals/a%2F1%20b/approve" };
    host.answerConfirm(true);
    auto again = watch(card.approveFlow(approval(R"({"id":"a/1 b"})")));
    settle();
    EXPECT_EQ(host.snacks().last(), "Le bouclier ne répond pas.");
    EXPECT_EQ(refreshes, 2);
}

TEST_F(CardsTest, ACardGoneDuringTheDialogSendsNothing)
{
    auto card = std::make_unique<ApprovalsCard>(api, host, countingRefresh());
    host.answerConfirm(true);
    auto flow = watch(card->approveFlow(approval(R"({"id":"a/1 b"})")));
    // The card goes after its flow has started and before the pending work runs. The flow must
    // still finish, without using the card, and the scripted "yes" must lead neither to an owner
    // question nor to a request.
    card.reset();
    settle();
    ASSERT_TRUE(flow.done());
    EXPECT_TRUE(shield->sent.isEmpty());
    EXPECT_TRUE(owner.reasons.isEmpty());
}

// Covers the gaps in a profile: the number 4 among the address ranges is skipped, a learning
// period without an end leaves the date blank, and missing routes become a dash.
TEST_F(CardsTest, InternalNetworksShowTheirProfiles)
{
    InternalNetsCard card(api, host, countingRefresh());
    card.setNets({ InternalNet(object(R"({"name":"Bureau","cidrs":["10.0.0.0/8",4,"192.168.0.0/16"],
        "learning":true,"requests":12345,"ua_families":[{"value":"a","count":1},{"value":"b","count":2},
        {"value":"c","count":3},{"value":"d","count":4},{"value":"e","count":5},{"value":"f","count":6}]})")),
        InternalNet(
            object(R"({"name":"Back","on_deviation":"block","path_prefixes":[{"value":"/api","count":1200}]})")),
        InternalNet(object(R"({"name":"Ops","on_deviation":"challenge"})")),
        InternalNet(object(R"({"name":"Lab","on_deviation":"alert"})")) });
    ASSERT_EQ(card.nets().size(), 4);
    const QVariantMap first = card.nets()[0].toMap();
    EXPECT_EQ(first["cidrs"].toString(), "10.0.0.0/8, 192.168.0.0/16");
    EXPECT_EQ(first["state"].toString(), "Apprentissage jusqu’au ");
    EXPECT_EQ(first["requests"].toString(), "12" + Nnbsp + "345 requêtes");
    // Six clients are given and the first four are shown, in the order received and not by count.
    EXPECT_EQ(first["clients"].toString(), "Clients : a (1), b (2), c (3), d (4)");
    EXPECT_EQ(first["routes"].toString(), "Routes : —");
    // The three active networks differ in their `on_deviation`: block, challenge and alert each
    // have their own sentence.
    EXPECT_EQ(card.nets()[1].toMap()["state"].toString(), "Profil actif · tout écart est bloqué");
    EXPECT_EQ(card.nets()[1].toMap()["routes"].toString(), "Routes : /api (1" + Nnbsp + "200)");
    EXPECT_EQ(card.nets()[2].toMap()["state"].toString(), "Profil actif · tout écart reçoit un défi");
    EXPECT_EQ(card.nets()[3].toMap()["state"].toString(), "Profil actif · tout écart déclenche une alerte");
}

TEST_F(CardsTest, InternalNetworkActions)
{
    // The network name is one path segment: the "è" of "Siège/2" becomes its two UTF-8 bytes,
    // %C3%A8, and the slash becomes %2F.
    shield->set("POST /api/internal/Si%C3%A8ge%2F2/accept", 200, "{}");
    shield->set("POST /api/internal/Si%C3%A8ge%2F2/relearn", 200, "{}");
    shield->set("POST /api/internal/Si%C3%A8ge%2F2/validate", 200, "{}");
    InternalNetsCard card(api, host, countingRefresh());
    const QString name = QStringLiteral("Siège/2");

    // The choice is an index into the offered labels: 1 is "Route" and is sent as kind "route", 0
    // is "Client" and is sent as "ua". The spaces around the text are trimmed before sending.
    host.answerChoiceText(ChoiceText { 1, QStringLiteral("  /webhooks/wave ") });
    auto accept = watch(card.acceptFlow(name));
    settle();
    ASSERT_EQ(host.choiceTextRequests().size(), 1);
    const ChoiceTextRequest asked = host.choiceTextRequests()[0];
    EXPECT_EQ(asked.title, "Ajouter au profil de Siège/2");
    EXPECT_EQ(asked.choices, QStringList({ "Client", "Route" }));
    EXPECT_EQ(asked.placeholders, QStringList({ "curl", "/webhooks" }));
    EXPECT_EQ(asked.current, 0);
    ASSERT_EQ(shield->sent.size(), 1);
    EXPECT_EQ(shield->sent[0].body, R"({"kind":"route","value":"/webhooks/wave"})");
    EXPECT_EQ(host.snacks().last(), "Ajouté au profil.");

    // Only spaces, or cancelled: nothing is sent and nothing is said.
    host.answerChoiceText(ChoiceText { 0, QStringLiteral("   ") });
    host.answerChoiceText(std::nullopt);
    auto blank = watch(card.acceptFlow(name));
    auto cancelled = watch(card.acceptFlow(name));
    settle();
    EXPECT_EQ(shield->sent.size(), 1);
    EXPECT_EQ(host.snacks().size(), 1);

    host.answerChoiceText(ChoiceText { 0, QStringLiteral("curl") });
    auto ua = watch(card.acceptFlow(name));
    settle();
    EXPECT_EQ(shield->sent.last().body, R"({"kind":"ua","value":"curl"})");

    // Relearning asks nothing beforehand: no answer is scripted, and the request goes out with a
    // fixed duration of 24 hours.
    auto relearn = watch(card.relearnFlow(name));
    settle();
    EXPECT_EQ(shield->sent.last().body, R"({"duration":"24h"})");
    EXPECT_EQ(host.snacks().last(), "Nouvel apprentissage de 24 h.");

    // The first flow gets the no and the second the yes, so exactly one validate request may be
    // counted.
    host.answerConfirm(false);
    host.answerConfirm(true);
    auto no = watch(card.validateFlow(name));
    auto yes = watch(card.validateFlow(name));
    settle();
    EXPECT_EQ(host.confirms()[0].title, "Figer le profil de Siège/2 ?");
    EXPECT_EQ(host.confirms()[0].confirmLabel, "Figer");
    EXPECT_EQ(shield->count("POST /api/internal/Si%C3%A8ge%2F2/validate"), 1);
    EXPECT_EQ(host.snacks().last(), "Profil validé.");
    // Two additions, one relearning and one validation. The blank, cancelled and declined flows do
    // not reload.
    EXPECT_EQ(refreshes, 4);

    // Before a vowel the titles elide "de".
    host.answerChoiceText(std::nullopt);
    // Both flows are turned down, as only the titles matter here and those are recorded when the
    // question is asked.
    host.answerConfirm(false);
    auto vowelAccept = watch(card.acceptFlow(QStringLiteral("Entrepôt")));
    auto vowelValidate = watch(card.validateFlow(QStringLiteral("Entrepôt")));
    settle();
    EXPECT_EQ(host.choiceTextRequests().last().title, "Ajouter au profil d’Entrepôt");
    EXPECT_EQ(host.confirms().last().title, "Figer le profil d’Entrepôt ?");
}

// Runs without the fixture, so it installs its own clock. The last connection is set three hours
// before that clock's time, which keeps "3 h" true whenever the test runs.
TEST(IssuerTexts, ReasonsAndTheCardsLines)
{
    VirtualScheduler clock;
    clock.install();
    const QString threeHoursAgo = clock.now().addSecs(-3 * 3600).toString(Qt::ISODate);
    auto health = [](const QString &json) { return IssuerHealth(object(json.toStdString())); };
    IssuerCard card;

    // While enforcing, the line begins with the counts and leaves out the reason, although a
    // `reason_key` is given. No `last_push` reads as no connection received.
    card.setHealth(health(R"({"enforcing":true,"reason_key":"waiting","users":3,"failed":1234,"checks":56789})"));
    EXPECT_TRUE(card.enforcing());
    EXPECT_EQ(card.title(), "Jetons forgés bloqués");
    EXPECT_EQ(card.subtitle(),
        "3 utilisateurs connus · aucune connexion reçue · 1" + Nnbsp + "234 inconnus sur 56" + Nnbsp
            + "789 contrôlés en 10 min");

    // Without enforcement the title changes and the reason goes in front of the counts, followed
    // by a separator.
    card.setHealth(health(QStringLiteral(R"({"reason_key":"silent","last_push":"%1"})").arg(threeHoursAgo)));
    EXPECT_EQ(card.title(), "Jetons forgés : enregistrement seul");
    EXPECT_TRUE(card.subtitle().startsWith(
        "L’application n’envoie plus ses connexions depuis 3 h : les jetons forgés sont seulement notés. · "));
    EXPECT_TRUE(card.subtitle().contains("dernière connexion reçue il y a 3 h"));

    // An unknown key with an empty reason adds nothing in front, not even a separator. With no key
    // at all, as in the last check, the shield's own reason is shown word for word.
    card.setHealth(health(R"({"reason_key":"other","reason":""})"));
    EXPECT_TRUE(card.subtitle().startsWith("0 utilisateurs connus"));
    EXPECT_EQ(issuerReason(health(R"({"reason_key":"ratio","failed":3,"checks":10})")),
        "3 jetons inconnus sur 10 en 10 min : vérifiez le hook et l’heure des serveurs. En attendant, rien n’est "
        "bloqué.");
    EXPECT_EQ(issuerReason(health(R"({"reason":"à voir"})")), "à voir");
}

TEST_F(CardsTest, TheIncidentsCardShowsOpenIncidentsFirstAndReloadsAfterItsPages)
{
    shield->set("GET /api/incidents", 200, "{}");
    IncidentsCard card(IncidentBinding::forShield(api), host, countingRefresh());
    // The closed incidents come first in the register, yet the open ones must lead; one closed
    // incident fills the fourth tile and C2 is left out.
    card.setRegister(IncidentRegister(object(R"({"enabled":true,"open":3,"late":2,"incidents":[
        {"id":"C1","status":"closed"},{"id":"C2","status":"closed"},{"id":"O1","status":"open"},
        {"id":"O2","status":"open"},{"id":"O3","status":"open"}]})")));
    EXPECT_EQ(card.countText(), "3 ouverts · 2 en retard");
    EXPECT_TRUE(card.countRed());
    QStringList ids;
    for (const QVariant &t : card.tiles())
        ids.append(t.toMap()["id"].toString());
    EXPECT_EQ(ids, QStringList({ "O1", "O2", "O3", "C1" }));
    EXPECT_EQ(card.integrityText(), "Registre intact · 0 entrées");
    EXPECT_TRUE(card.intact());
    EXPECT_EQ(card.emptyText(), "");

    // The counts come from the register's own fields and not from its list: one open incident is
    // announced while no incident is listed, so the empty text appears as well. A late count of
    // zero is dropped from the line and its red.
    card.setRegister(IncidentRegister(object(R"({"enabled":true,"open":1,"late":0})")));
    EXPECT_EQ(card.countText(), "1 ouvert");
    EXPECT_FALSE(card.countRed());
    EXPECT_EQ(card.emptyText(),
        "Aucun incident. Une attaque critique en ouvre un ici ; les tentatives bloquées restent dans l’historique.");

    card.openAll();
    settle();
    ASSERT_EQ(host.pushedViews(), QStringList { "IncidentsScreen" });
    EXPECT_FALSE(host.topController<IncidentsScreen>()->embedded());
    // Opening the page does not reload the card. The reload comes when the page is closed, because
    // its incidents may have changed in the meantime; the page for a new incident follows the same
    // rule.
    EXPECT_EQ(refreshes, 0);
    host.closeTop();
    settle();
    EXPECT_EQ(refreshes, 1);
    card.openNew();
    settle();
    EXPECT_EQ(host.pushedViews().last(), "IncidentScreen");
    host.closeTop();
    settle();
    EXPECT_EQ(refreshes, 2);
}

} // namespace

#pragma once

#include "link/links.h"
#include "link/pairings.h"
#include "platform/ui_host.h"
#include "shield/shield.h"
#include "shield/storage.h"
#include "ui/common/start_at_login.h"
#include "ui/pairing/pairing_flow.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ostrelin {

class Analytics;
class CloudApi;
class ShieldApi;

/// One card of the home screen: a paired shield or Skerra account with a few live figures, loaded once
/// when the card is made. It owns its shield client and closes it when it goes.
class ShieldCard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString host READ host CONSTANT)
    Q_PROPERTY(QString product READ product CONSTANT)
    Q_PROPERTY(bool cloud READ cloud CONSTANT)
    /// "ESPACE HÉBERGÉ" for a Skerra account, "" for a shield.
    Q_PROPERTY(QString hostedTag READ hostedTag CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    /// True once a shield's overview is loaded: the mode badge shows.
    Q_PROPERTY(bool showMode READ showMode NOTIFY changed)
    Q_PROPERTY(QString modeText READ modeText NOTIFY changed)
    /// The badge is filled (protection) rather than outlined (observation).
    Q_PROPERTY(bool modeFilled READ modeFilled NOTIFY changed)
    /// Four figures once loaded: maps with `name` (upper case), `value` (formatted), `hasColor`, `color`.
    Q_PROPERTY(QVariantList figures READ figures NOTIFY changed)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)
    /// The card's context menu: "Ouvrir", and "Retirer" when the card can be removed.
    Q_PROPERTY(QVariantList menu READ menu CONSTANT)
public:
    /// Starts loading at once, on a client from `clients`; `open` is the card's tap action, `remove`
    /// (may be empty) asks whether to forget the pairing.
    ShieldCard(Shield shield, const HttpClientFactory &clients, std::function<void()> open,
        std::function<void()> remove = {}, QObject *parent = nullptr);
    ~ShieldCard() override;

    [[nodiscard]] const Shield &shield() const { return m_shield; }
    [[nodiscard]] QString label() const { return m_shield.label(); }
    [[nodiscard]] QString host() const;
    [[nodiscard]] QString product() const { return m_shield.product(); }
    [[nodiscard]] bool cloud() const { return m_shield.cloud(); }
    [[nodiscard]] QString hostedTag() const;
    [[nodiscard]] bool loading() const { return !m_loaded && m_error.isEmpty(); }
    [[nodiscard]] bool hasError() const { return !m_error.isEmpty(); }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] bool showMode() const { return !m_shield.cloud() && m_loaded; }
    [[nodiscard]] QString modeText() const;
    [[nodiscard]] bool modeFilled() const;
    [[nodiscard]] QVariantList figures() const;
    [[nodiscard]] QString accessibleName() const;
    [[nodiscard]] QVariantList menu() const;

    /// One figure of the card.
    struct Figure
    {
        QString name;
        qint64 value = 0;
        /// 0 for the default text colour.
        QRgb color = 0;
        friend bool operator==(const Figure &, const Figure &) = default;
    };
    /// The figures shown, empty until loaded or on error.
    [[nodiscard]] const QList<Figure> &figureList() const { return m_figures; }

    /// What the pairing saw in the last 24 hours, in the terms every kind of pairing shares (an
    /// account's stopped attacks count as blocked; it challenges and bans nothing); none until loaded.
    struct Totals
    {
        qint64 requests = 0;
        qint64 blocked = 0;
        qint64 challenged = 0;
        qint64 bans = 0;
    };
    [[nodiscard]] const std::optional<Totals> &totals() const { return m_totals; }

    /// Runs the card's open action.
    Q_INVOKABLE void open();
    /// Runs the menu entry whose action is `action` ("open" or "remove"); others do nothing.
    Q_INVOKABLE void trigger(const QString &action);

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QCoro::Task<void> _loadShield(std::shared_ptr<ShieldApi> api);
    [[nodiscard]] QCoro::Task<void> _loadCloud(std::shared_ptr<CloudApi> api);
    void fail(QString text);
    /// The text of a card whose computer was removed from its shield or account.
    [[nodiscard]] QString revokedText() const;
    /// The shield answered 401 elsewhere (its screen, its watcher): the figures are no longer its own.
    void onRevoked(const QString &id);

    Shield m_shield;
    std::function<void()> m_open;
    std::function<void()> m_remove;
    std::shared_ptr<ShieldApi> m_api;
    std::shared_ptr<CloudApi> m_cloudApi;
    bool m_loaded = false;
    QString m_mode;
    QString m_error;
    QList<Figure> m_figures;
    std::optional<Totals> m_totals;
};

/// The cards of the grid, in the stored order; role `card` gives the card controller.
class ShieldCardList : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QAbstractListModel::QAbstractListModel;
    enum Role { CardRole = Qt::UserRole + 1 };

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] ShieldCard *at(int row) const;
    [[nodiscard]] int size() const { return int(m_cards.size()); }
    /// Takes the new cards in order; cards no longer listed are destroyed.
    void replace(std::vector<std::unique_ptr<ShieldCard>> cards);
    /// Takes the current cards out (to reuse those whose record did not change).
    [[nodiscard]] std::vector<std::unique_ptr<ShieldCard>> take();

private:
    std::vector<std::unique_ptr<ShieldCard>> m_cards;
};

/// The first screen: every pairing as a card, the welcome card when there is none, and the entry
/// points of pairing and of the demo.
class HomeScreen : public QObject
{
    Q_OBJECT
    // The type of HomeScreen.qml's controller (the view file holds the plain name).
    QML_NAMED_ELEMENT(HomeScreenController)
    QML_UNCREATABLE("made at start-up")
    /// The list has not been read yet: a progress indicator shows.
    Q_PROPERTY(bool loading READ loading NOTIFY listChanged)
    /// The secret store could not be read: the error shows instead of the list, with a retry.
    Q_PROPERTY(bool showError READ showError NOTIFY listChanged)
    Q_PROPERTY(QString errorTitle READ errorTitle CONSTANT)
    Q_PROPERTY(QString errorText READ errorText NOTIFY listChanged)
    Q_PROPERTY(QString retryLabel READ retryLabel CONSTANT)
    Q_PROPERTY(bool showWelcome READ showWelcome NOTIFY listChanged)
    Q_PROPERTY(bool showGrid READ showGrid NOTIFY listChanged)
    /// The "+" button shows with the grid.
    Q_PROPERTY(bool showAdd READ showAdd NOTIFY listChanged)
    Q_PROPERTY(QString addTooltip READ addTooltip CONSTANT)
    /// The "+" button's menu: scan, paste, and the demo shield.
    Q_PROPERTY(QVariantList addMenu READ addMenu CONSTANT)
    Q_PROPERTY(ostrelin::ShieldCardList *cards READ cards CONSTANT)
    /// The tile's largest width and its height.
    Q_PROPERTY(int tileMaxWidth READ tileMaxWidth CONSTANT)
    Q_PROPERTY(int tileHeight READ tileHeight CONSTANT)
    Q_PROPERTY(bool canScan READ canScan CONSTANT)
    Q_PROPERTY(QString welcomeTitle READ welcomeTitle CONSTANT)
    Q_PROPERTY(QString welcomeText READ welcomeText CONSTANT)
    Q_PROPERTY(QString welcomeHint READ welcomeHint CONSTANT)
    Q_PROPERTY(QString scanLabel READ scanLabel CONSTANT)
    Q_PROPERTY(QString readScreenLabel READ readScreenLabel CONSTANT)
    Q_PROPERTY(QString pasteLabel READ pasteLabel CONSTANT)
    Q_PROPERTY(QString demoLabel READ demoLabel CONSTANT)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    /// The screen's menu: its button's name and the start-at-login switch (none in tests that give none).
    Q_PROPERTY(QString menuLabel READ menuLabel CONSTANT)
    Q_PROPERTY(ostrelin::StartAtLogin *startAtLogin READ startAtLoginObject CONSTANT)
    /// The menu's entry of the held-back alerts page.
    Q_PROPERTY(QString ledgerLabel READ ledgerLabel CONSTANT)
    /// The entry of the page of every pairing's live events; shown only where the links are known.
    Q_PROPERTY(QString allLiveLabel READ allLiveLabel CONSTANT)
    Q_PROPERTY(bool hasAllLive READ hasAllLive CONSTANT)
    /// The figures of the last 24 hours summed over the pairings that answered, as the cards show
    /// theirs; empty while none did, or with a single pairing.
    Q_PROPERTY(QVariantList totals READ totals NOTIFY totalsChanged)
    Q_PROPERTY(QString totalsTitle READ totalsTitle NOTIFY totalsChanged)
public:
    /// How the pages that a card opens are made: the shield screen on a tab, or the cloud screen
    /// with an app to open first (none here).
    struct Pages
    {
        std::function<Page(const Shield &, Pairings &, int tab, UiHost &)> shield;
        std::function<Page(const Shield &, Pairings &, std::optional<QString> app, UiHost &)> cloud;
    };
    struct Deps
    {
        UiHost *host = nullptr;
        Pages pages;
        /// The current push token; "" when there is none.
        std::function<QString()> pushToken;
        /// The scan page opens the camera (off in tests).
        bool startCamera = true;
        /// The picture of the screens that "read the code on screen" searches; the desktop's
        /// own capture when empty.
        std::function<QCoro::Task<screen_capture::Shot>()> captureScreen;
        /// Where the first read reports its screen view; may be null.
        Analytics *analytics = nullptr;
        /// The live links of the pairings, for the page of every pairing's live events; may be null
        /// (no such page then).
        Links *links = nullptr;
        /// The switch of the screen's menu; may be null (no menu entry then).
        StartAtLogin *startAtLogin = nullptr;
    };

    /// The pages of the window: the shield screen and the cloud screen, on the window's host, each
    /// subscribed to its pairing's link in `links` (with none, to a link of its own); `remotePush`
    /// tells the shield screens whether this computer receives remote pushes.
    [[nodiscard]] static Pages windowPages(std::function<bool()> remotePush = {}, Links *links = nullptr);

    /// Shows `pairings` (which outlives the screen) at once, and follows each of its changes.
    HomeScreen(Pairings &pairings, Deps deps, QObject *parent = nullptr);
    ~HomeScreen() override;

    [[nodiscard]] bool loading() const { return !m_list.has_value() && m_storeError.isEmpty(); }
    [[nodiscard]] bool showError() const { return !m_storeError.isEmpty(); }
    [[nodiscard]] QString errorTitle() const;
    [[nodiscard]] QString errorText() const { return m_storeError; }
    [[nodiscard]] QString retryLabel() const;
    [[nodiscard]] bool showWelcome() const { return !showError() && m_list && m_list->isEmpty(); }
    [[nodiscard]] bool showGrid() const { return !showError() && m_list && !m_list->isEmpty(); }
    [[nodiscard]] bool showAdd() const { return showGrid(); }
    [[nodiscard]] QString addTooltip() const;
    [[nodiscard]] QVariantList addMenu() const;
    [[nodiscard]] QString demoEntryLabel() const;
    [[nodiscard]] ShieldCardList *cards() { return &m_cards; }
    [[nodiscard]] static int tileMaxWidth() { return 520; }
    [[nodiscard]] static int tileHeight() { return 150; }
    /// The desktop counts as able to scan.
    [[nodiscard]] static bool canScan() { return true; }
    [[nodiscard]] QString welcomeTitle() const;
    [[nodiscard]] QString welcomeText() const;
    [[nodiscard]] QString welcomeHint() const;
    [[nodiscard]] QString scanLabel() const;
    [[nodiscard]] static QString readScreenLabel();
    [[nodiscard]] QString pasteLabel() const;
    [[nodiscard]] QString demoLabel() const;
    [[nodiscard]] bool refreshing() const { return m_refreshing; }
    [[nodiscard]] QString menuLabel() const;
    [[nodiscard]] StartAtLogin *startAtLoginObject() const;
    [[nodiscard]] static QString ledgerLabel();
    [[nodiscard]] static QString allLiveLabel();
    [[nodiscard]] bool hasAllLive() const { return m_deps.links != nullptr; }
    [[nodiscard]] QVariantList totals() const;
    [[nodiscard]] QString totalsTitle() const;
    /// The welcome hint for a device that can or cannot scan.
    [[nodiscard]] static QString hintFor(bool canScan);

    /// The records shown; none until the first read.
    [[nodiscard]] const std::optional<QList<Shield>> &list() const { return m_list; }
    [[nodiscard]] PairingFlow &pairing() { return *m_pairing; }

    // Actions of the view.
    Q_INVOKABLE void reload();
    /// The error's retry: the progress indicator again, then a new read.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void openCard(int index);
    /// Runs the "+" menu's entry whose action is `action` ("scan", "paste" or "demo").
    Q_INVOKABLE void add(const QString &action);
    Q_INVOKABLE void scan();
    Q_INVOKABLE void readScreen();
    Q_INVOKABLE void paste();
    Q_INVOKABLE void startDemo();
    /// Opens the page of the held-back alerts.
    Q_INVOKABLE void openLedger();
    /// Pushes the page of every pairing's live events.
    Q_INVOKABLE void openAllLive();

    // The flows themselves.
    /// Takes the list of pairings and, if the screen is still shown, replaces the one shown; a store
    /// that cannot be read is said instead of the list (never shown as an empty one).
    [[nodiscard]] QCoro::Task<void> _load();
    /// Reads the keyring again (a pull of the grid, the error's retry), for a pairing made or removed by
    /// another process, then loads; a keyring that fails then is said, as at the first read.
    [[nodiscard]] QCoro::Task<void> _reread();
    /// Opens the record's page and reloads the list when it closes.
    [[nodiscard]] QCoro::Task<void> _open(Shield shield);
    /// The page of a pairing from the window's page factories; none (and logged) when there is none.
    [[nodiscard]] std::optional<Page> pageOf(const Shield &pairing, int tab, std::optional<QString> app);
    /// Pushes `page` on the window's host; nothing waits for it to close.
    void push(Page page);
    /// The last day's figures summed over the cards that answered, and how many did.
    struct Summed
    {
        ShieldCard::Totals sum;
        int answered = 0;
    };
    [[nodiscard]] Summed summed() const;
    /// Asks whether to forget the pairing (the question of its kind) and, on yes, forgets it; the list
    /// reloads, as after every change of the stored list, whoever made it.
    [[nodiscard]] QCoro::Task<void> _remove(Shield shield);
    /// Stores the demo shield (replacing one already there), reloads, and opens it. A store that
    /// fails is said in a snack bar.
    [[nodiscard]] QCoro::Task<void> _startDemo();
    /// The snack bar of a demo that could not be stored.
    [[nodiscard]] static QString demoFailedText(const std::exception_ptr &error);

Q_SIGNALS:
    void totalsChanged();
    void listChanged();
    void refreshingChanged();

private:
    void run(QCoro::Task<void> task, const char *what);
    void apply(QList<Shield> list);

    Pairings &m_pairings;
    /// Where the pages opened from here store and forget their pairing.
    Deps m_deps;
    std::optional<QList<Shield>> m_list;
    QString m_storeError;
    ShieldCardList m_cards;
    PairingFlow *m_pairing = nullptr;
    quint64 m_loads = 0;
    bool m_reportedView = false;
    bool m_demoRunning = false;
    bool m_refreshing = false;
};

} // namespace ostrelin

#pragma once

#include "cloud/cloud_models.h"
#include "cloud/live_board.h"
#include "link/pairings.h"
#include "platform/app_lifecycle.h"
#include "platform/scheduler.h"
#include "platform/ui_host.h"
#include "shield/shield.h"
#include "ui/cloud/live_card.h"
#include "ui/cloud/project_cards.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace ostrelin {

class CloudApi;
class LiveStream;

/// The screen of one paired Skerra account ("Mes apps"): its apps as cards, the 30-day totals,
/// the live card fed by the account's live stream, notices as banners, the weekly summary switch,
/// the test alert and the removal of the account. It owns the account's one client, which the
/// app screens it opens borrow, and closes it when it goes.
///
/// It reloads every 30 s (every 120 s while the live stream is open) and early after live
/// activity; the live stream runs only while the screen is visible (no app screen above it, the
/// window shown and in front) and is never restarted once it ended for good. The live card and
/// the project cards' live rates are redrawn at most once a second, and not while the window is
/// hidden.
class CloudScreen : public QObject
{
    Q_OBJECT
    // The type of CloudScreen.qml's controller (the view file holds the plain name).
    QML_NAMED_ELEMENT(CloudScreenController)
    QML_UNCREATABLE("made by CloudScreen::page")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString accountName READ accountName CONSTANT)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(bool showLiveCard READ showLiveCard NOTIFY liveChanged)
    Q_PROPERTY(ostrelin::LiveCard *liveCard READ liveCard CONSTANT)
    Q_PROPERTY(bool showTotals READ showTotals NOTIFY changed)
    Q_PROPERTY(QString totalsEyebrow READ totalsEyebrow CONSTANT)
    Q_PROPERTY(QVariantList totals READ totals NOTIFY changed)
    Q_PROPERTY(QString appsEyebrow READ appsEyebrow CONSTANT)
    Q_PROPERTY(ostrelin::ProjectRows *projects READ projects CONSTANT)
    Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
    Q_PROPERTY(int contentMaxWidth READ contentMaxWidth CONSTANT)
    Q_PROPERTY(bool showWeekly READ showWeekly NOTIFY changed)
    Q_PROPERTY(bool weekly READ weekly NOTIFY changed)
    Q_PROPERTY(QString settingsEyebrow READ settingsEyebrow CONSTANT)
    Q_PROPERTY(QString weeklyTitle READ weeklyTitle CONSTANT)
    Q_PROPERTY(QString weeklySubtitle READ weeklySubtitle CONSTANT)
    Q_PROPERTY(bool pushOn READ pushOn NOTIFY changed)
    Q_PROPERTY(QString menuLabel READ menuLabel CONSTANT)
    Q_PROPERTY(QString testLabel READ testLabel CONSTANT)
    Q_PROPERTY(QString removeLabel READ removeLabel CONSTANT)
public:
    /// Cloud screen polling.
    static constexpr Duration PollEvery = 30s;
    static constexpr Duration PollWhileLive = 120s;
    /// An early reload comes at most once per PollEvery and never sooner than this.
    static constexpr Duration SoonAtLeast = 2s;
    /// The live card redraws at most this often.
    static constexpr Duration RedrawEvery = 1s;
    /// Width from which cards go two per row and the totals stand in one row.
    static constexpr qreal WideFrom = 600;

    /// How the app screen of a project is made: the screen's client, the project id, the title.
    using AppPage = std::function<Page(std::shared_ptr<CloudApi>, QString appId, QString title)>;

    struct Deps
    {
        UiHost *host = nullptr;
        /// The app screen; the window's CloudAppScreen when not given.
        AppPage appPage;
    };

    /// The page of an account's cloud screen on `host`.
    [[nodiscard]] static Page page(const Shield &account, Pairings &pairings, std::optional<QString> app, UiHost &host);

    /// Starts at once: the first load, the poll timer and the live stream. `app` is opened once
    /// as soon as a loaded project has that id. The client comes from `pairings`, which the removal
    /// goes through and which outlives the screen.
    CloudScreen(Shield account, Pairings &pairings, std::optional<QString> app, Deps deps, QObject *parent = nullptr);
    /// Ends the stream and the timers, leaves the live set and closes the client.
    ~CloudScreen() override;
    CloudScreen(const CloudScreen &) = delete;
    CloudScreen &operator=(const CloudScreen &) = delete;

    // What the view shows.
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString accountName() const { return m_account.name; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] bool loading() const { return !m_projects && m_error.isEmpty(); }
    [[nodiscard]] bool showEmpty() const { return m_projects && m_projects->isEmpty(); }
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] bool showLiveCard() const;
    [[nodiscard]] LiveCard *liveCard() { return &m_card; }
    [[nodiscard]] bool showTotals() const;
    [[nodiscard]] QString totalsEyebrow() const;
    /// The three totals: label, value, colour (invalid: the default), note.
    [[nodiscard]] QVariantList totals() const;
    [[nodiscard]] QString appsEyebrow() const;
    [[nodiscard]] ProjectRows *projects() { return &m_rows; }
    [[nodiscard]] bool wide() const { return m_wide; }
    [[nodiscard]] static int contentMaxWidth() { return 1100; }
    [[nodiscard]] bool showWeekly() const { return m_weekly.has_value(); }
    [[nodiscard]] bool weekly() const { return m_weekly.value_or(false); }
    [[nodiscard]] QString settingsEyebrow() const;
    [[nodiscard]] QString weeklyTitle() const;
    [[nodiscard]] QString weeklySubtitle() const;
    [[nodiscard]] bool pushOn() const { return m_pushOn; }
    [[nodiscard]] QString menuLabel() const;
    [[nodiscard]] QString testLabel() const;
    [[nodiscard]] QString removeLabel() const;

    // State, for tests and the owner.
    [[nodiscard]] const Shield &account() const { return m_account; }
    /// The app to open once its project is loaded.
    [[nodiscard]] const std::optional<QString> &initialApp() const { return m_initialApp; }
    [[nodiscard]] const std::optional<QList<CloudProject>> &loadedProjects() const { return m_projects; }
    [[nodiscard]] const std::optional<CloudOverview> &overview() const { return m_overview; }
    [[nodiscard]] const LiveBoard &board() const { return m_board; }
    [[nodiscard]] QString liveState() const { return m_liveState; }
    [[nodiscard]] bool liveDead() const;
    [[nodiscard]] bool everOpen() const { return m_everOpen; }
    [[nodiscard]] bool away() const { return m_away; }
    [[nodiscard]] bool liveRunning() const { return m_live != nullptr; }
    [[nodiscard]] Duration pollInterval() const { return m_pollInterval; }
    [[nodiscard]] bool soonPending() const { return m_soonTimer.active(); }
    /// Not away, and the application's lifecycle state unknown or resumed.
    [[nodiscard]] bool visible() const;
    /// The client this screen owns.
    [[nodiscard]] const std::shared_ptr<CloudApi> &api() const { return m_api; }
    /// Redraws of the live card so far.
    [[nodiscard]] int redraws() const { return m_redraws; }

    // Actions of the view.
    /// Pull-to-refresh.
    Q_INVOKABLE void refresh();
    /// The view's width at each layout.
    Q_INVOKABLE void setWidth(qreal width);
    /// A tap on the project card at `index` (in server order).
    Q_INVOKABLE void openProject(int index);
    Q_INVOKABLE void setWeekly(bool on);
    Q_INVOKABLE void sendTest();
    Q_INVOKABLE void remove();

    // The flows themselves.
    [[nodiscard]] QCoro::Task<void> _load();
    void _poll(Duration interval);
    void _soon();
    void _startLive();
    void _stopLive();
    void _onLive(const LiveEvent &event);
    void _notice(const LiveNotice &notice);
    [[nodiscard]] QCoro::Task<void> _openApp(QString appId, QString host);
    [[nodiscard]] QString _hostOf(const QString &appId, const QString &fallback) const;
    [[nodiscard]] QCoro::Task<void> _setWeekly(bool on);
    [[nodiscard]] QCoro::Task<void> _test();
    [[nodiscard]] QCoro::Task<void> _remove();
    void didChangeAppLifecycleState(LifecycleState state);

Q_SIGNALS:
    void changed();
    void liveChanged();
    void layoutChanged();

private:
    QCoro::Task<void> readLive(std::shared_ptr<CloudApi> api, std::shared_ptr<LiveStream> stream);
    void setLiveState(const QString &state);
    /// Asks for a redraw of the live parts; coalesced to one per RedrawEvery.
    void redraw();
    void redrawNow();
    void rebuildCards();
    void updateRates();
    void run(QCoro::Task<void> task, const char *what);

    Shield m_account;
    Pairings &m_pairings;
    std::optional<QString> m_initialApp;
    Deps m_deps;
    std::shared_ptr<CloudApi> m_api;
    std::optional<QList<CloudProject>> m_projects;
    std::optional<CloudOverview> m_overview;
    QString m_error;
    bool m_pushOn = false;
    std::optional<bool> m_weekly;
    Timer m_pollTimer;
    Duration m_pollInterval { 0 };
    LiveBoard m_board;
    std::shared_ptr<LiveStream> m_live;
    QString m_liveState = QStringLiteral("off");
    bool m_everOpen = false;
    bool m_away = false;
    bool m_initialAppOpened = false;
    QDateTime m_lastLoad = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    Timer m_soonTimer;
    Timer m_redrawTimer;
    QDateTime m_lastRedraw;
    bool m_redrawPending = false;
    int m_redraws = 0;
    bool m_wide = false;
    LiveCard m_card;
    ProjectRows m_rows;
    QMetaObject::Connection m_refresh;
    QMetaObject::Connection m_lifecycle;
};

} // namespace ostrelin

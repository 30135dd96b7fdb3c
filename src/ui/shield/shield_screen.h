#pragma once

#include "incidents/incidents.h"
#include "link/pairings.h"
#include "link/shield_link.h"
#include "platform/scheduler.h"
#include "platform/ui_host.h"
#include "shield/api.h"
#include "shield/models.h"
#include "shield/shield.h"
#include "ui/shield_features/shield_controls.h"
#include "ui/shield/live_filter.h"
#include "ui/shield/live_list.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ostrelin {

/// A strong event shown briefly on the world map.
struct Pulse
{
    /// Two-letter country code.
    QString country;
    /// A ban, or a critical event.
    bool hot = false;
    /// When the pulse was made (scheduler time).
    QDateTime at;
};

/// The page of one paired shield: subscribes to the shield's link while shown (which reconnects 5 s
/// after every end while a screen subscribes, a stream silent for LinkBase::Silence counting as ended), collects the
/// live events and the map pulses, chooses between the narrow layout (five tabs) and the wide one (a sidebar of six
/// sections whose data it reloads every 10 s), and switches to the revoked state once any call answers 401. French
/// only.
class ShieldScreen : public QObject
{
    Q_OBJECT
    // The type of ShieldScreen.qml's controller (the view file holds the plain name).
    QML_NAMED_ELEMENT(ShieldScreenController)
    QML_UNCREATABLE("made by ShieldScreen::page")
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(bool demo READ demo CONSTANT)
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY connectedChanged)
    Q_PROPERTY(bool revoked READ revoked NOTIFY revokedChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
    Q_PROPERTY(bool rail READ rail NOTIFY layoutChanged)
    Q_PROPERTY(int tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(int shownSection READ shownSection NOTIFY sectionsChanged)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(QString sectionTitle READ sectionTitle NOTIFY sectionsChanged)
    Q_PROPERTY(ostrelin::LiveList *events READ events CONSTANT)
    Q_PROPERTY(ostrelin::LiveFilter *liveFilter READ liveFilter CONSTANT)
    Q_PROPERTY(QVariantList pulses READ pulsesView NOTIFY pulsesChanged)
    Q_PROPERTY(bool overviewLoaded READ overviewLoaded NOTIFY sideChanged)
    Q_PROPERTY(QString modeText READ modeText NOTIFY sideChanged)
    Q_PROPERTY(bool modeFilled READ modeFilled NOTIFY sideChanged)
    Q_PROPERTY(QString sinceText READ sinceText NOTIFY sideChanged)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString navigationText READ navigationText CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QString revokedText READ revokedText CONSTANT)
    Q_PROPERTY(QString removeText READ removeText CONSTANT)
public:
    /// Tabs of the narrow layout.
    static constexpr int TabCount = 5;
    /// The narrow tab of the live list ("En direct"); the wide layout shows its section.
    static constexpr int LiveTab = 3;
    /// Sections of the wide sidebar.
    static constexpr int SectionCount = 6;
    /// Width from which the page uses the wide layout.
    static constexpr qreal WideFrom = 840;
    /// Body width from which the narrow layout's navigation is a rail instead of a bottom bar.
    static constexpr qreal RailFrom = 600;
    static constexpr Duration ReconnectAfter = ShieldLink::ScreenReconnectAfter;
    static constexpr Duration SideEvery = 10s;
    /// Pulses older than this are dropped at the next strong event.
    static constexpr Duration PulseLife = 1700ms;

    /// The sidebar's data: the overview and the optional features of the shield.
    struct SideData
    {
        Overview overview;
        std::optional<Approvals> approvals;
        std::optional<IssuerHealth> issuer;
        QList<InternalNet> internal;
        std::optional<IncidentRegister> incidents;
    };

    /// One entry of the sidebar.
    struct Section
    {
        int index = 0;
        QString label;
        QString icon;
        QString badge;
        bool badgeRed = false;
        bool hidden = false;
    };

    /// Opens the page: asks for the stored events, opens the live stream and starts the sidebar timer.
    /// `tab` is clamped into 0..4. The page talks to the shield through `link` (its client and its
    /// stream), or through a link of its own made from the record's url and key by `pairings` when
    /// none is given; the removal goes through `pairings`, which outlives the page; `host` is the window
    /// the page shows in (it closes the page, and says what failed); `remotePush` tells whether this
    /// computer receives remote pushes (none: it does not).
    ShieldScreen(Shield shield, Pairings &pairings, int tab, UiHost &host, std::function<bool()> remotePush = {},
        std::shared_ptr<ShieldLink> link = {}, QObject *parent = nullptr);
    /// Stops listening to refresh requests, leaves the link and stops the timers.
    ~ShieldScreen() override;
    ShieldScreen(const ShieldScreen &) = delete;
    ShieldScreen &operator=(const ShieldScreen &) = delete;

    /// The window's page of a shield, opened on `tab`: the one place such a page is made.
    [[nodiscard]] static Page page(
        const Shield &shield, Pairings &pairings, int tab, UiHost &host, std::function<bool()> remotePush = {},
        std::shared_ptr<ShieldLink> link = {});

    /// The narrow tab a number opens (clamped into 0..4).
    [[nodiscard]] static int clampTab(int tab);
    /// The sidebar section that stands for a narrow tab.
    [[nodiscard]] static int sectionForTab(int tab);
    /// Analytics screen names of the tabs and of the sections.
    [[nodiscard]] static QString tabScreenName(int tab);
    [[nodiscard]] static QString sectionScreenName(int section);
    /// What the sidebar's badges and hidden flags read from the side data. It is taken once per load,
    /// so a live event never walks a large answer (thousands of approvals, say).
    struct SideSummary
    {
        bool loaded = false;
        qint64 actors = 0;
        /// An incident register is loaded and enabled.
        bool incidents = false;
        qint64 openIncidents = 0;
        bool lateNotices = false;
        /// Approvals or the issuer check enabled, or any internal network.
        bool admin = false;
        qsizetype pending = 0;

        bool operator==(const SideSummary &) const = default;
    };

    /// The summary of loaded side data. A pending list that cannot be read counts as none pending.
    [[nodiscard]] static SideSummary summarize(const SideData &side);
    /// The six sections for a side-data summary and a live event count.
    [[nodiscard]] static QList<Section> sectionsFor(const SideSummary &summary, int eventCount);
    /// The six sections for the given side data (none while it is not loaded) and live event count.
    [[nodiscard]] static QList<Section> sectionsFor(const std::optional<SideData> &side, int eventCount);

    /// The optional features as a panel of the page just loaded them: the sidebar's badges and
    /// entries say what that panel's cards say. Nothing while the sidebar has no data of its own yet.
    void takeControls(const ShieldControls &controls);
    /// The optional features of the last sidebar load or of the panel that last handed them over.
    [[nodiscard]] std::optional<ShieldControls> sideControls() const;

    [[nodiscard]] const Shield &shield() const { return m_shield; }
    [[nodiscard]] Pairings &pairings() const { return m_pairings; }
    /// Whether this computer receives remote pushes, for the alert settings.
    [[nodiscard]] const std::function<bool()> &remotePush() const { return m_remotePush; }
    /// The window's host, which the page's panels ask for dialogs and snack bars.
    [[nodiscard]] UiHost &host() { return m_host; }
    /// The page's client, shared by all its panels.
    [[nodiscard]] ShieldApi &api() { return *m_api; }
    /// The same client, for panels whose requests may outlive a call.
    [[nodiscard]] std::shared_ptr<ShieldApi> sharedApi() const { return m_api; }
    /// The failure handler as a callable that does nothing once the page is gone.
    [[nodiscard]] std::function<void(const std::exception_ptr &)> failureHandler();
    /// The one failure handler every panel reports to: a 401 switches the page to the revoked state.
    void fail(const std::exception_ptr &error);

    [[nodiscard]] QString label() const { return m_shield.label(); }
    [[nodiscard]] bool demo() const { return m_demo; }
    [[nodiscard]] bool connected() const { return m_connected; }
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] bool revoked() const { return m_revoked; }
    [[nodiscard]] bool wide() const { return m_wide; }
    [[nodiscard]] bool rail() const { return m_rail; }
    [[nodiscard]] int tab() const { return m_tab; }
    /// The selected sidebar section, as chosen (it may be hidden).
    [[nodiscard]] int sideTab() const { return m_sideTab; }
    /// The section shown: the selected one, or 0 when that one is hidden.
    [[nodiscard]] int shownSection() const;
    [[nodiscard]] QVariantList tabs() const;
    /// The visible sections, in order: index, label, icon, badge, badgeRed.
    [[nodiscard]] QVariantList sections() const;
    [[nodiscard]] QString sectionTitle() const;
    [[nodiscard]] LiveList *events() { return &m_events; }
    /// The live list as the search and the chips narrow it; both layouts show the same choice.
    [[nodiscard]] LiveFilter *liveFilter() { return &m_liveFilter; }
    [[nodiscard]] const std::vector<Pulse> &pulses() const { return m_pulses; }
    /// The pulses for the map: country, hot and at (milliseconds since the epoch).
    [[nodiscard]] QVariantList pulsesView() const;
    [[nodiscard]] const std::optional<SideData> &side() const { return m_side; }
    [[nodiscard]] bool overviewLoaded() const { return m_side.has_value(); }
    /// "PROTECTION" in enforce mode, otherwise "OBSERVATION"; empty while the overview is not loaded.
    [[nodiscard]] QString modeText() const;
    [[nodiscard]] bool modeFilled() const;
    /// "depuis " + uptime + " · " + version; empty while the overview is not loaded.
    [[nodiscard]] QString sinceText() const;
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] QString navigationText() const;
    [[nodiscard]] QString backText() const;
    [[nodiscard]] QString revokedText() const;
    [[nodiscard]] QString removeText() const;
    /// The snack bar when the revoked panel's button could not forget the pairing.
    [[nodiscard]] static QString removeFailedText(const std::exception_ptr &error);

    /// Shows a narrow tab and reports its screen name.
    Q_INVOKABLE void select(int tab);
    /// Shows a sidebar section and reports its screen name.
    Q_INVOKABLE void selectSide(int section);
    /// The entries of the navigation on screen, in order: the five tabs in the narrow layout, the
    /// visible sections in the wide one, none while revoked.
    [[nodiscard]] QList<int> navigationEntries() const;
    /// Ctrl+1…6: shows the `number`th entry (from 1) of the navigation on screen; any other number
    /// does nothing.
    Q_INVOKABLE void pick(int number);
    /// The arrow keys: shows the entry `delta` places from the current one along the navigation on
    /// screen, stopping at either end.
    Q_INVOKABLE void step(int delta);
    /// The view's width at each build: picks the layout and loads the sidebar data on becoming wide.
    Q_INVOKABLE void setWidth(qreal width);
    /// Closes the page (back to the home screen).
    Q_INVOKABLE void close();
    /// The revoked panel's button: forgets the pairing, then closes the page.
    Q_INVOKABLE void removeFromApp();

Q_SIGNALS:
    void connectedChanged();
    void revokedChanged();
    void layoutChanged();
    void tabChanged();
    void sectionsChanged();
    void pulsesChanged();
    void sideChanged();
    /// A screen view for analytics ("resume", "carte", ...).
    void screenViewed(const QString &name);
    /// The page asks to be closed.
    void closeRequested();
    /// The sidebar loaded the optional features itself (see `sideControls`).
    void sideControlsLoaded();

private:
    QCoro::Task<void> start();
    void subscribe();
    /// The shield no longer takes this computer's key: the revoked state, and the link is left.
    void becomeRevoked();
    void onEvent(ShieldEvent event);
    void loadSide();
    QCoro::Task<void> loadSideTask();
    QCoro::Task<void> remove();
    void setConnected(bool connected);
    void applyLayout();

    Shield m_shield;
    Pairings &m_pairings;
    std::function<bool()> m_remotePush;
    UiHost &m_host;
    bool m_demo = false;
    std::shared_ptr<ShieldLink> m_link;
    std::shared_ptr<ShieldApi> m_api;
    int m_tab = 0;
    int m_sideTab = 0;
    qreal m_width = 0;
    bool m_wide = false;
    bool m_rail = false;
    bool m_connected = false;
    bool m_revoked = false;
    LiveList m_events;
    LiveFilter m_liveFilter { m_events };
    std::vector<Pulse> m_pulses;
    std::optional<SideData> m_side;
    SideSummary m_summary;
    Timer m_sideTimer;
    std::unique_ptr<LinkBase::Subscription> m_subscription;
    QMetaObject::Connection m_refresh;
};

} // namespace ostrelin

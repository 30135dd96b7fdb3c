#include "ui/shield/shield_screen.h"

#include "common/app_events.h"
#include "common/lang.h"
#include "incidents/incident_routes.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "shield/demo.h"
#include "ui/common/mode_pill.h"
#include "ui/common/store_texts.h"
#include "ui/shield_features/shield_controls.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <array>

namespace ostrelin {

namespace {

struct TabInfo
{
    const char16_t *label;
    const char *icon;
    const char *screen;
};

constexpr std::array<TabInfo, ShieldScreen::TabCount> Tabs { {
    { u"Résumé", "dashboard", "resume" },
    { u"Carte", "globe", "carte" },
    { u"Attaquants", "shield-question", "attaquants" },
    { u"En direct", "bolt", "direct" },
    { u"Alertes", "bell", "alertes" },
} };

constexpr std::array<TabInfo, ShieldScreen::SectionCount> Sections { {
    { u"Vue d’ensemble", "dashboard", "resume" },
    { u"En direct", "bolt", "direct" },
    { u"Attaquants", "shield-question", "attaquants" },
    { u"Incidents", "folder", "incidents" },
    { u"Admin et argent", "bank", "admin" },
    { u"Alertes", "bell", "alertes" },
} };

constexpr std::array<int, ShieldScreen::TabCount> SectionOfTab { 0, 0, 2, 1, 5 };

/// The overview, then the optional features; fails with a 401 of any of them.
QCoro::Task<ShieldScreen::SideData> loadSideData(std::shared_ptr<ShieldApi> api)
{
    const std::shared_ptr<ShieldApi> held = std::move(api);
    Overview overview = co_await held->overview();
    ShieldControls controls = co_await ShieldControls::load(held);
    ShieldScreen::SideData side { std::move(overview), std::move(controls.approvals), std::move(controls.issuer),
        std::move(controls.internal), std::move(controls.incidents) };
    co_return side;
}

} // namespace

ShieldScreen::ShieldScreen(
    Shield shield, Pairings &pairings, int tab, UiHost &host, std::function<bool()> remotePush,
    std::shared_ptr<ShieldLink> link, QObject *parent)
    : QObject(parent)
    , m_shield(std::move(shield))
    , m_pairings(pairings)
    , m_remotePush(std::move(remotePush))
    , m_host(host)
    , m_demo(isDemoUrl(m_shield.url))
    , m_link(link ? std::move(link)
                  : ShieldLink::create(m_shield, std::make_shared<ShieldApi>(m_shield.url, m_shield.key, pairings.clients())))
    , m_api(m_link->api())
    , m_tab(clampTab(tab))
    , m_sideTab(sectionForTab(m_tab))
{
    connect(&m_events, &LiveList::countChanged, this, &ShieldScreen::sectionsChanged);
    start();
}

ShieldScreen::~ShieldScreen()
{
    disconnect(m_refresh);
    m_subscription.reset();
    m_sideTimer.cancel();
}

int ShieldScreen::clampTab(int tab)
{
    return std::clamp(tab, 0, TabCount - 1);
}

int ShieldScreen::sectionForTab(int tab)
{
    return SectionOfTab[std::size_t(clampTab(tab))];
}

QString ShieldScreen::tabScreenName(int tab)
{
    return QString::fromLatin1(Tabs[std::size_t(clampTab(tab))].screen);
}

QString ShieldScreen::sectionScreenName(int section)
{
    return QString::fromLatin1(Sections[std::size_t(std::clamp(section, 0, SectionCount - 1))].screen);
}

ShieldScreen::SideSummary ShieldScreen::summarize(const SideData &side)
{
    SideSummary s;
    s.loaded = true;
    s.actors = side.overview.actors();
    if (side.incidents && side.incidents->enabled()) {
        s.incidents = true;
        s.openIncidents = side.incidents->open();
        s.lateNotices = side.incidents->late() > 0;
    }
    const bool approvals = side.approvals && side.approvals->enabled();
    const bool issuer = side.issuer && side.issuer->enabled();
    s.admin = approvals || issuer || !side.internal.isEmpty();
    // The approvals card says what is wrong with a list that cannot be read; the badge just stays away.
    if (side.approvals && side.approvals->readable())
        s.pending = side.approvals->pendingCount();
    return s;
}

QList<ShieldScreen::Section> ShieldScreen::sectionsFor(const SideSummary &summary, int eventCount)
{
    QList<Section> list;
    for (int i = 0; i < SectionCount; ++i) {
        Section s;
        s.index = i;
        s.label = QString::fromUtf16(Sections[std::size_t(i)].label);
        s.icon = QString::fromLatin1(Sections[std::size_t(i)].icon);
        list.append(s);
    }
    if (eventCount > 0)
        list[1].badge = lang::fmt(eventCount);
    if (summary.actors != 0)
        list[2].badge = lang::fmt(summary.actors);

    if (summary.incidents) {
        const qint64 open = summary.openIncidents;
        list[3].badge = lang::fmt(open) + QStringLiteral(" ouvert") + (open >= 2 ? QStringLiteral("s") : QString());
        list[3].badgeRed = summary.lateNotices;
    } else {
        list[3].hidden = true;
    }

    list[4].hidden = !summary.admin;
    if (summary.pending >= 1) {
        list[4].badge = lang::fmt(summary.pending) + QStringLiteral(" à valider");
        list[4].badgeRed = true;
    }
    return list;
}

QList<ShieldScreen::Section> ShieldScreen::sectionsFor(const std::optional<SideData> &side, int eventCount)
{
    return sectionsFor(side ? summarize(*side) : SideSummary {}, eventCount);
}

void ShieldScreen::fail(const std::exception_ptr &error)
{
    if (LinkBase::unauthorized(error))
        becomeRevoked();
}

void ShieldScreen::becomeRevoked()
{
    m_subscription.reset();
    if (m_revoked)
        return;
    m_revoked = true;
    Q_EMIT revokedChanged();
    AppEvents::instance().reportRevoked(m_shield.id);
    applyLayout();
}

std::function<void(const std::exception_ptr &)> ShieldScreen::failureHandler()
{
    return [self = QPointer<ShieldScreen>(this)](const std::exception_ptr &error) {
        if (self)
            self->fail(error);
    };
}

QString ShieldScreen::statusText() const
{
    if (m_demo)
        return QStringLiteral("démonstration · données fictives");
    return m_connected ? QStringLiteral("en direct") : QStringLiteral("connexion…");
}

int ShieldScreen::shownSection() const
{
    const auto list = sectionsFor(m_summary, m_events.count());
    return list[m_sideTab].hidden ? 0 : m_sideTab;
}

QVariantList ShieldScreen::tabs() const
{
    QVariantList list;
    for (int i = 0; i < TabCount; ++i) {
        list.append(QVariantMap {
            { QStringLiteral("index"), i },
            { QStringLiteral("label"), QString::fromUtf16(Tabs[std::size_t(i)].label) },
            { QStringLiteral("icon"), QString::fromLatin1(Tabs[std::size_t(i)].icon) },
        });
    }
    return list;
}

QVariantList ShieldScreen::sections() const
{
    QVariantList list;
    for (const Section &s : sectionsFor(m_summary, m_events.count())) {
        if (s.hidden)
            continue;
        list.append(QVariantMap {
            { QStringLiteral("index"), s.index },
            { QStringLiteral("label"), s.label },
            { QStringLiteral("icon"), s.icon },
            { QStringLiteral("badge"), s.badge },
            { QStringLiteral("badgeRed"), s.badgeRed },
        });
    }
    return list;
}

QString ShieldScreen::sectionTitle() const
{
    return QString::fromUtf16(Sections[std::size_t(shownSection())].label);
}

QVariantList ShieldScreen::pulsesView() const
{
    QVariantList list;
    for (const Pulse &p : m_pulses) {
        list.append(QVariantMap {
            { QStringLiteral("country"), p.country },
            { QStringLiteral("hot"), p.hot },
            { QStringLiteral("at"), p.at.toMSecsSinceEpoch() },
        });
    }
    return list;
}

QString ShieldScreen::modeText() const
{
    if (!m_side)
        return {};
    return modePill::text(m_side->overview.mode());
}

bool ShieldScreen::modeFilled() const
{
    return m_side && modePill::filled(m_side->overview.mode());
}

QString ShieldScreen::sinceText() const
{
    if (!m_side)
        return {};
    return QStringLiteral("depuis ") + m_side->overview.uptime() + QStringLiteral(" · ") + m_side->overview.version();
}

QString ShieldScreen::emptyText() const
{
    return QStringLiteral("En attente d’événements…");
}

QString ShieldScreen::navigationText() const
{
    return QStringLiteral("NAVIGATION");
}

QString ShieldScreen::backText() const
{
    return QStringLiteral("Mes boucliers");
}

QString ShieldScreen::revokedText() const
{
    return QStringLiteral("Cet ordinateur a été retiré du bouclier depuis le tableau de bord. Il n’a plus accès et "
                          "ne reçoit plus d’alertes.");
}

QString ShieldScreen::removeFailedText(const std::exception_ptr &error)
{
    return QStringLiteral("Ce bouclier n’a pas pu être retiré de l’application. ") + storetext::problem(error);
}

QString ShieldScreen::removeText() const
{
    return QStringLiteral("Retirer de l’application");
}

void ShieldScreen::select(int tab)
{
    const int t = clampTab(tab);
    if (t != m_tab) {
        m_tab = t;
        Q_EMIT tabChanged();
    }
    Q_EMIT screenViewed(tabScreenName(t));
}

void ShieldScreen::selectSide(int section)
{
    const int s = std::clamp(section, 0, SectionCount - 1);
    if (s != m_sideTab) {
        m_sideTab = s;
        Q_EMIT sectionsChanged();
    }
    Q_EMIT screenViewed(sectionScreenName(s));
}

Page ShieldScreen::page(
    const Shield &shield, Pairings &pairings, int tab, UiHost &host, std::function<bool()> remotePush,
    std::shared_ptr<ShieldLink> link)
{
    return Page(QStringLiteral("ShieldScreen"),
        std::make_unique<ShieldScreen>(shield, pairings, tab, host, std::move(remotePush), std::move(link)));
}

QList<int> ShieldScreen::navigationEntries() const
{
    QList<int> entries;
    if (m_revoked)
        return entries;
    if (!m_wide) {
        for (int i = 0; i < TabCount; ++i)
            entries.append(i);
        return entries;
    }
    for (const Section &s : sectionsFor(m_summary, m_events.count())) {
        if (!s.hidden)
            entries.append(s.index);
    }
    return entries;
}

void ShieldScreen::pick(int number)
{
    const QList<int> entries = navigationEntries();
    if (number < 1 || number > entries.size())
        return;
    const int entry = entries[number - 1];
    m_wide ? selectSide(entry) : select(entry);
}

void ShieldScreen::step(int delta)
{
    const QList<int> entries = navigationEntries();
    const qsizetype at = entries.indexOf(m_wide ? shownSection() : m_tab);
    if (at < 0)
        return;
    const qsizetype next = std::clamp<qsizetype>(at + delta, 0, entries.size() - 1);
    if (next != at)
        pick(int(next) + 1);
}

void ShieldScreen::setWidth(qreal width)
{
    m_width = width;
    applyLayout();
}

void ShieldScreen::applyLayout()
{
    const bool wide = !m_revoked && m_width >= WideFrom;
    const bool rail = m_width >= RailFrom;
    const bool becameWide = wide && !m_wide;
    if (wide == m_wide && rail == m_rail)
        return;
    m_wide = wide;
    m_rail = rail;
    Q_EMIT layoutChanged();
    if (becameWide)
        loadSide();
}

void ShieldScreen::close()
{
    Q_EMIT closeRequested();
    m_host.closePage(this);
}

void ShieldScreen::removeFromApp()
{
    remove();
}

QCoro::Task<void> ShieldScreen::remove()
{
    QPointer<ShieldScreen> self(this);
    const QString id = m_shield.id;
    Pairings &pairings = m_pairings;
    try {
        auto removing = pairings.remove(id);
        co_await std::move(removing);
    } catch (...) {
        devlog::failure(QStringLiteral("pairing not removed: "), std::current_exception());
        if (self)
            self->m_host.snack(removeFailedText(std::current_exception()));
        co_return;
    }
    if (self)
        self->close();
}

void ShieldScreen::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    Q_EMIT connectedChanged();
}

QCoro::Task<void> ShieldScreen::start()
{
    QPointer<ShieldScreen> self(this);
    auto api = m_api;
    auto stored = api->events();
    subscribe();
    m_sideTimer = Scheduler::instance().periodic(SideEvery, [this] { loadSide(); });
    m_refresh = connect(&AppEvents::instance(), &AppEvents::refreshNowChanged, this, &ShieldScreen::loadSide);
    try {
        const QList<ShieldEvent> events = co_await std::move(stored);
        if (self)
            self->m_events.appendStored(events);
    } catch (...) {
        if (self)
            self->fail(std::current_exception());
    }
}

void ShieldScreen::subscribe()
{
    QPointer<ShieldScreen> self(this);
    ShieldLink::Handlers handlers;
    handlers.opened = [self] {
        if (self && !self->m_revoked)
            self->setConnected(true);
    };
    handlers.event = [self](const ShieldEvent &event) {
        if (self && !self->m_revoked)
            self->onEvent(event);
    };
    // The page stops saying "live" at every end; the link reconnects.
    handlers.ended = [self](const std::exception_ptr &failure) {
        if (!self)
            return;
        self->setConnected(false);
        if (failure)
            self->fail(failure);
    };
    handlers.revoked = [self] {
        if (self)
            self->becomeRevoked();
    };
    m_subscription = m_link->subscribe(LinkBase::Pace::Screen, std::move(handlers));
    // Told at once by a link that already knew the key refused: the page does not stay on it.
    if (m_revoked)
        m_subscription.reset();
}

void ShieldScreen::onEvent(ShieldEvent event)
{
    setConnected(true);
    QString country;
    bool strong = false;
    bool hot = false;
    try {
        country = event.country();
        strong = event.strong();
        hot = event.kind() == QLatin1String("ban") || event.severity() == QLatin1String("critical");
    } catch (const FormatError &) {
        devlog::failure(QStringLiteral("live event not shown: "), std::current_exception());
        return;
    }
    if (!m_events.prepend(std::move(event)) || country.isEmpty() || !strong)
        return;
    const QDateTime now = Scheduler::instance().now();
    m_pulses.push_back(Pulse { country, hot, now });
    std::erase_if(m_pulses, [&](const Pulse &p) { return p.at.msecsTo(now) > PulseLife.count(); });
    Q_EMIT pulsesChanged();
}

void ShieldScreen::takeControls(const ShieldControls &controls)
{
    if (!m_side || m_revoked)
        return;
    m_side->approvals = controls.approvals;
    m_side->issuer = controls.issuer;
    m_side->internal = controls.internal;
    m_side->incidents = controls.incidents;
    const SideSummary summary = summarize(*m_side);
    if (summary == m_summary)
        return;
    m_summary = summary;
    // Told on the next turn: the panel may be loading while the view builds it for the section shown,
    // and the sections decide which one that is.
    QMetaObject::invokeMethod(
        this,
        [this] {
            Q_EMIT sideChanged();
            Q_EMIT sectionsChanged();
        },
        Qt::QueuedConnection);
}

std::optional<ShieldControls> ShieldScreen::sideControls() const
{
    if (!m_side)
        return std::nullopt;
    return ShieldControls { m_side->approvals, m_side->issuer, m_side->internal, m_side->incidents };
}

void ShieldScreen::loadSide()
{
    if (!m_wide || m_revoked)
        return;
    loadSideTask();
}

QCoro::Task<void> ShieldScreen::loadSideTask()
{
    QPointer<ShieldScreen> self(this);
    try {
        SideData side = co_await loadSideData(m_api);
        if (!self)
            co_return;
        self->m_summary = summarize(side);
        self->m_side = std::move(side);
        Q_EMIT self->sideChanged();
        Q_EMIT self->sectionsChanged();
        Q_EMIT self->sideControlsLoaded();
    } catch (...) {
        if (self)
            self->fail(std::current_exception());
    }
}

} // namespace ostrelin

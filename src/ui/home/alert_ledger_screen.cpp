#include "ui/home/alert_ledger_screen.h"

#include "alerts/alert_cap.h"
#include "common/lang.h"
#include "platform/dev_log.h"
#include "ui/common/store_texts.h"
#include "ui/common/time_texts.h"
#include "ui/shield/live_list.h"
#include "ui/shield/shield_screen.h"

#include <QLocale>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>

#include <algorithm>

namespace ostrelin {

namespace {
const QString Separator = QStringLiteral(" \u00B7 ");
} // namespace

// ---- HistoryList ----

HistoryList::HistoryList(AlertLedger &ledger, QObject *parent)
    : QAbstractListModel(parent)
    , m_ledger(ledger)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    setFilter({});
    connect(&m_ledger, &AlertLedger::historyChanged, this, &HistoryList::follow);
}

int HistoryList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

const AlertRecord *HistoryList::at(int row) const
{
    return row >= 0 && row < count() ? &m_rows[row] : nullptr;
}

void HistoryList::setFilter(const HistoryFilter &filter)
{
    const int before = count();
    beginResetModel();
    m_filter = filter;
    m_rows.clear();
    m_more = false;
    AlertHistory *history = m_ledger.history();
    m_seen = history ? history->writtenId() : 0;
    if (history) {
        m_rows = history->find(m_filter, PageSize);
        m_more = m_rows.size() == PageSize;
    }
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged();
}

bool HistoryList::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_more && m_ledger.history();
}

void HistoryList::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent) || m_rows.isEmpty())
        return;
    const AlertRecord &last = m_rows.constLast();
    const QList<AlertRecord> page
        = m_ledger.history()->find(m_filter, PageSize, HistoryCursor { last.at.toMSecsSinceEpoch(), last.id });
    m_more = page.size() == PageSize;
    if (page.isEmpty())
        return;
    beginInsertRows({}, count(), count() + int(page.size()) - 1);
    m_rows += page;
    endInsertRows();
    Q_EMIT countChanged();
}

QString HistoryList::timeText(const QDateTime &at, const QDateTime &now)
{
    return systemDayTime(at, now) + Separator + lang::ago(at, now);
}

QString HistoryList::titleText(const AlertRecord &entry)
{
    return entry.title.isEmpty() ? entry.subject : entry.title;
}

QString HistoryList::fateText(const AlertRecord &entry)
{
    if (!entry.shown)
        return entry.why.isEmpty() ? lang::tr(QStringLiteral("Retenue"), QStringLiteral("Held back")) : entry.why;
    return entry.opened ? lang::tr(QStringLiteral("Montrée, ouverte"), QStringLiteral("Shown, opened"))
                        : lang::tr(QStringLiteral("Montrée"), QStringLiteral("Shown"));
}

QVariant HistoryList::data(const QModelIndex &index, int role) const
{
    const AlertRecord *entry = at(index.row());
    if (!entry || index.parent().isValid())
        return {};
    switch (role) {
    case TimeRole:
        return timeText(entry->at, Scheduler::instance().now());
    case LabelRole:
        return entry->label;
    case TitleRole:
        return titleText(*entry);
    case WhyRole:
        return fateText(*entry);
    case HeldRole:
        return !entry->shown;
    case AccessibleNameRole:
        return QStringList { titleText(*entry), entry->label, fateText(*entry),
            timeText(entry->at, Scheduler::instance().now()) }
            .join(QStringLiteral(", "));
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryList::roleNames() const
{
    return { { TimeRole, "time" }, { LabelRole, "label" }, { TitleRole, "title" }, { WhyRole, "why" },
        { HeldRole, "held" }, { AccessibleNameRole, "accessibleName" } };
}

void HistoryList::refreshTimes()
{
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(count() - 1), { TimeRole, AccessibleNameRole });
}

void HistoryList::follow()
{
    AlertHistory *history = m_ledger.history();
    if (!history)
        return;
    const qint64 written = history->writtenId();
    const QList<AlertRecord> fresh = history->since(m_filter, m_seen);
    m_seen = std::max(m_seen, written);
    const int before = count();
    const auto newer
        = [](const AlertRecord &a, const AlertRecord &b) { return a.at != b.at ? a.at > b.at : a.id > b.id; };
    for (const AlertRecord &entry : fresh) {
        const auto place = std::lower_bound(m_rows.begin(), m_rows.end(), entry, newer);
        // Below the rows read so far, it comes with the page that reaches it.
        if (place == m_rows.end() && m_more)
            continue;
        const int row = int(place - m_rows.begin());
        beginInsertRows({}, row, row);
        m_rows.insert(row, entry);
        endInsertRows();
    }
    if (count() != before)
        Q_EMIT countChanged();
}

// ---- AlertLedgerScreen ----

AlertLedgerScreen::AlertLedgerScreen(
    Pairings &pairings, HomeScreen::Pages pages, UiHost &host, AlertLedger &ledger, QObject *parent)
    : QObject(parent)
    , m_pairings(pairings)
    , m_pages(std::move(pages))
    , m_host(host)
    , m_entries(ledger)
{
    connect(&m_entries, &HistoryList::countChanged, this, &AlertLedgerScreen::emptyChanged);
    // Nothing waits for the choices; they log their own failures.
    connect(&m_pairings, &Pairings::changed, this, [this] { auto reading = loadPairings(); });
    auto reading = loadPairings();
    QPointer<AlertLedgerScreen> self(this);
    m_times = Scheduler::instance().periodic(TimesEvery, [self] {
        if (self)
            self->m_entries.refreshTimes();
    });
}

AlertLedgerScreen::~AlertLedgerScreen()
{
    m_times.cancel();
}

QString AlertLedgerScreen::title()
{
    return lang::tr(QStringLiteral("Historique des alertes"), QStringLiteral("Alert history"));
}

QString AlertLedgerScreen::intro()
{
    return lang::tr(QStringLiteral("Toutes les alertes du programme, montrées ou retenues, et pourquoi celles-ci "
                                   "ne vous ont pas été montrées. Gardées %1 jours sur cet ordinateur (%2 au plus)."),
        QStringLiteral("Every alert of the program, shown or held back, and why those were kept from you. Kept "
                       "%1 days on this computer (%2 at most)."))
        .arg(std::chrono::duration_cast<std::chrono::hours>(AlertHistory::RetainFor).count() / 24)
        .arg(lang::fmt(AlertHistory::RetainCount));
}

QString AlertLedgerScreen::emptyText()
{
    return lang::tr(QStringLiteral("Aucune alerte pour l’instant."), QStringLiteral("No alert yet."));
}

QString AlertLedgerScreen::noMatchText()
{
    return lang::tr(QStringLiteral("Aucune alerte ne correspond à ces filtres."),
        QStringLiteral("No alert matches these filters."));
}

QString AlertLedgerScreen::searchText()
{
    return lang::tr(QStringLiteral("Rechercher dans l’historique"), QStringLiteral("Search the history"));
}

QString AlertLedgerScreen::clearSpanText()
{
    return lang::tr(QStringLiteral("Toute la période"), QStringLiteral("Any time"));
}

void AlertLedgerScreen::refilter(HistoryFilter filter)
{
    if (filter == m_entries.filter())
        return;
    m_entries.setFilter(filter);
    Q_EMIT filterChanged();
}

void AlertLedgerScreen::setQuery(const QString &query)
{
    HistoryFilter f = m_entries.filter();
    f.text = query;
    refilter(f);
}

int AlertLedgerScreen::pairingIndex() const
{
    for (int i = 1; i < m_pairingChoices.size(); ++i) {
        if (m_pairingChoices[i].toMap().value(QStringLiteral("id")).toString() == m_entries.filter().pairingId)
            return i;
    }
    return 0;
}

void AlertLedgerScreen::setPairingIndex(int index)
{
    HistoryFilter f = m_entries.filter();
    f.pairingId = index > 0 && index < m_pairingChoices.size()
        ? m_pairingChoices[index].toMap().value(QStringLiteral("id")).toString()
        : QString();
    refilter(f);
}

QVariantList AlertLedgerScreen::levelChoices()
{
    QVariantList out { QVariantMap { { QStringLiteral("level"), QString() },
        { QStringLiteral("text"), lang::tr(QStringLiteral("Tous les niveaux"), QStringLiteral("All levels")) } } };
    const std::pair<const char *, QString> levels[] = {
        { "approval", lang::tr(QStringLiteral("Validations demandées"), QStringLiteral("Approvals asked")) },
        { "money", lang::tr(QStringLiteral("Fraudes au paiement"), QStringLiteral("Payment fraud")) },
        { "ban", lang::tr(QStringLiteral("Bannies"), QStringLiteral("Banned")) },
        { "block", lang::tr(QStringLiteral("Bloquées"), QStringLiteral("Blocked")) },
        { "challenge", lang::tr(QStringLiteral("Mises au défi"), QStringLiteral("Challenged")) },
        { "throttle", lang::tr(QStringLiteral("Ralenties"), QStringLiteral("Slowed")) },
        { "register", lang::tr(QStringLiteral("Incidents ouverts"), QStringLiteral("Incidents opened")) },
        { "incident", lang::tr(QStringLiteral("Attaques Skerra"), QStringLiteral("Skerra attacks")) },
        { "health",
            lang::tr(QStringLiteral("Appairages injoignables ou revenus"), QStringLiteral("Pairings down or back")) },
        { "summary", lang::tr(QStringLiteral("Résumés"), QStringLiteral("Summaries")) },
    };
    for (const auto &[level, text] : levels)
        out.append(QVariantMap { { QStringLiteral("level"), QLatin1String(level) }, { QStringLiteral("text"), text } });
    return out;
}

int AlertLedgerScreen::levelIndex() const
{
    const QVariantList choices = levelChoices();
    for (int i = 1; i < choices.size(); ++i) {
        if (choices[i].toMap().value(QStringLiteral("level")).toString() == m_entries.filter().level)
            return i;
    }
    return 0;
}

void AlertLedgerScreen::setLevelIndex(int index)
{
    const QVariantList choices = levelChoices();
    HistoryFilter f = m_entries.filter();
    f.level = index > 0 && index < choices.size() ? choices[index].toMap().value(QStringLiteral("level")).toString()
                                                  : QString();
    refilter(f);
}

void AlertLedgerScreen::setSpan(const QDateTime &from, const QDateTime &to)
{
    HistoryFilter f = m_entries.filter();
    f.from = from.toUTC();
    f.to = to.toUTC();
    refilter(f);
}

void AlertLedgerScreen::clearSpan()
{
    HistoryFilter f = m_entries.filter();
    f.from.reset();
    f.to.reset();
    refilter(f);
}

QString AlertLedgerScreen::spanText() const
{
    const HistoryFilter &f = m_entries.filter();
    if (!f.from || !f.to)
        return QString();
    const QLocale system = QLocale::system();
    const auto when = [&](const QDateTime &at) {
        const QDateTime local = at.toLocalTime();
        return system.toString(local.date(), QLocale::ShortFormat) + u' '
            + system.toString(local.time(), LiveList::hourMinuteFormat());
    };
    return lang::tr(QStringLiteral("Du %1 au %2"), QStringLiteral("From %1 to %2")).arg(when(*f.from), when(*f.to));
}

bool AlertLedgerScreen::filtering() const
{
    const HistoryFilter &f = m_entries.filter();
    return !f.text.trimmed().isEmpty() || !f.pairingId.isEmpty() || !f.level.isEmpty() || f.from || f.to;
}

QCoro::Task<void> AlertLedgerScreen::loadPairings()
{
    QPointer<AlertLedgerScreen> self(this);
    QList<Shield> stored;
    try {
        auto reading = m_pairings.all();
        stored = co_await std::move(reading);
    } catch (...) {
        devlog::failure(QStringLiteral("alert history: pairings not read: "), std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    QVariantList choices { QVariantMap { { QStringLiteral("id"), QString() },
        { QStringLiteral("text"), lang::tr(QStringLiteral("Tous les appairages"), QStringLiteral("All pairings")) } } };
    for (const Shield &s : stored)
        choices.append(QVariantMap { { QStringLiteral("id"), s.id }, { QStringLiteral("text"), s.label() } });
    if (choices == m_pairingChoices)
        co_return;
    m_pairingChoices = choices;
    Q_EMIT pairingChoicesChanged();
    Q_EMIT filterChanged();
}

QString AlertLedgerScreen::goneText()
{
    return lang::tr(QStringLiteral("Ce bouclier n’est plus jumelé à cet ordinateur."),
        QStringLiteral("This shield is no longer paired with this computer."));
}

void AlertLedgerScreen::open(int row)
{
    const AlertRecord *entry = m_entries.at(row);
    if (!entry)
        return;
    // Nothing waits for the page; a failure is logged and said.
    [](QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            devlog::failure(QStringLiteral("alert history: page not opened: "), std::current_exception());
        }
    }(_open(entry->pairingId));
}

QCoro::Task<void> AlertLedgerScreen::_open(QString shieldId)
{
    if (shieldId == AlertCap::HomeTarget) {
        m_host.closePage(this);
        co_return;
    }
    // A digest of quiet hours opens what it told: this page, over its span.
    if (const auto span = AlertCap::spanOf(shieldId)) {
        setSpan(span->first, span->second);
        co_return;
    }
    QPointer<AlertLedgerScreen> self(this);
    UiHost &host = m_host;
    Pairings &pairings = m_pairings;
    QList<Shield> stored;
    try {
        auto reading = m_pairings.all();
        stored = co_await std::move(reading);
    } catch (...) {
        devlog::failure(QStringLiteral("alert history: list not read: "), std::current_exception());
        if (self)
            host.snack(storetext::problem(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    const auto found = std::find_if(stored.begin(), stored.end(), [&](const Shield &s) { return s.id == shieldId; });
    if (found == stored.end()) {
        host.snack(goneText());
        co_return;
    }
    const Shield shield = *found;
    if (shield.cloud() ? !m_pages.cloud : !m_pages.shield) {
        devlog::write(QStringLiteral("alert history: no page to open ") + shield.label());
        co_return;
    }
    Page page = shield.cloud() ? m_pages.cloud(shield, pairings, std::nullopt, host)
                               : m_pages.shield(shield, pairings, ShieldScreen::LiveTab, host);
    co_await host.push(std::move(page));
}

} // namespace ostrelin

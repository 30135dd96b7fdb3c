#include "ui/home/alert_ledger_screen.h"

#include "alerts/alert_cap.h"
#include "common/lang.h"
#include "platform/dev_log.h"
#include "ui/common/store_texts.h"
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

// ---- HeldAlertList ----

HeldAlertList::HeldAlertList(AlertLedger &ledger, QObject *parent)
    : QAbstractListModel(parent)
    , m_ledger(ledger)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    m_rows = m_ledger.newestFirst();
    connect(&m_ledger, &AlertLedger::changed, this, &HeldAlertList::follow);
}

int HeldAlertList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

const HeldAlert *HeldAlertList::at(int row) const
{
    return row >= 0 && row < count() ? &m_rows[row] : nullptr;
}

QString HeldAlertList::timeText(const QDateTime &at, const QDateTime &now)
{
    const QLocale system = QLocale::system();
    const QDateTime local = at.toLocalTime();
    QString when = system.toString(local.time(), LiveList::hourMinuteFormat());
    if (local.date() != now.toLocalTime().date())
        when = system.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') + when;
    return when + Separator + lang::ago(at, now);
}

QString HeldAlertList::titleText(const HeldAlert &entry)
{
    return entry.title.isEmpty() ? entry.subject : entry.title;
}

QVariant HeldAlertList::data(const QModelIndex &index, int role) const
{
    const HeldAlert *entry = at(index.row());
    if (!entry || index.parent().isValid())
        return {};
    switch (role) {
    case TimeRole:
        return timeText(entry->at, Scheduler::instance().now());
    case LabelRole:
        return entry->install;
    case TitleRole:
        return titleText(*entry);
    case WhyRole:
        return entry->why;
    case AccessibleNameRole:
        return QStringList { titleText(*entry), entry->install, entry->why,
            timeText(entry->at, Scheduler::instance().now()) }
            .join(QStringLiteral(", "));
    default:
        return {};
    }
}

QHash<int, QByteArray> HeldAlertList::roleNames() const
{
    return { { TimeRole, "time" }, { LabelRole, "label" }, { TitleRole, "title" }, { WhyRole, "why" },
        { AccessibleNameRole, "accessibleName" } };
}

void HeldAlertList::refreshTimes()
{
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(count() - 1), { TimeRole, AccessibleNameRole });
}

void HeldAlertList::follow()
{
    const QList<HeldAlert> next = m_ledger.newestFirst();
    const int before = count();
    QSet<quint64> kept;
    for (const HeldAlert &entry : next)
        kept.insert(entry.seq);
    // Gone first, from the bottom, in runs.
    for (int row = count() - 1; row >= 0;) {
        if (kept.contains(m_rows[row].seq)) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !kept.contains(m_rows[first - 1].seq))
            --first;
        beginRemoveRows({}, first, row);
        m_rows.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
    // What is left is in the order of `next`; whatever it lacks at a place is new there.
    for (int row = 0; row < int(next.size());) {
        if (row < count() && m_rows[row].seq == next[row].seq) {
            ++row;
            continue;
        }
        // The new run ends where `next` reaches the kept row that now stands at `row`.
        int last = row;
        while (last + 1 < int(next.size()) && (row >= count() || m_rows[row].seq != next[last + 1].seq))
            ++last;
        beginInsertRows({}, row, last);
        for (int i = row; i <= last; ++i)
            m_rows.insert(i, next[i]);
        endInsertRows();
        row = last + 1;
    }
    if (count() != before)
        Q_EMIT countChanged();
    refreshTimes();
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
    connect(&m_entries, &HeldAlertList::countChanged, this, &AlertLedgerScreen::emptyChanged);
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
    return lang::tr(QStringLiteral("Alertes retenues"), QStringLiteral("Held-back alerts"));
}

QString AlertLedgerScreen::intro()
{
    return lang::tr(QStringLiteral("Les alertes que les règles ou les limites ne vous ont pas montrées, et "
                                   "pourquoi. Les %1 dernières, en mémoire seulement : elles s’effacent quand le "
                                   "programme se ferme."),
        QStringLiteral("The alerts that the rules or the limits kept from you, and why. The last %1, in memory "
                       "only: they are gone when the program closes."))
        .arg(AlertLedger::Capacity);
}

QString AlertLedgerScreen::emptyText()
{
    return lang::tr(QStringLiteral("Aucune alerte retenue pour l’instant."), QStringLiteral("No alert held back yet."));
}

QString AlertLedgerScreen::goneText()
{
    return lang::tr(QStringLiteral("Ce bouclier n’est plus jumelé à cet ordinateur."),
        QStringLiteral("This shield is no longer paired with this computer."));
}

void AlertLedgerScreen::open(int row)
{
    const HeldAlert *entry = m_entries.at(row);
    if (!entry)
        return;
    // Nothing waits for the page; a failure is logged and said.
    [](QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            devlog::failure(QStringLiteral("held alerts: page not opened: "), std::current_exception());
        }
    }(_open(entry->shieldId));
}

QCoro::Task<void> AlertLedgerScreen::_open(QString shieldId)
{
    if (shieldId == AlertCap::HomeTarget) {
        m_host.closePage(this);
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
        devlog::failure(QStringLiteral("held alerts: list not read: "), std::current_exception());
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
        devlog::write(QStringLiteral("held alerts: no page to open ") + shield.label());
        co_return;
    }
    Page page = shield.cloud() ? m_pages.cloud(shield, pairings, std::nullopt, host)
                               : m_pages.shield(shield, pairings, ShieldScreen::LiveTab, host);
    co_await host.push(std::move(page));
}

} // namespace ostrelin

/*
 * Gathers the live events of the pairings held into one list, newest first, and narrows it by
 * search words and a chosen pairing. follow() matches the subscriptions to the pairings, watch()
 * subscribes one of them to its link, and the link's handlers turn events into rows that add()
 * puts in the source list, under the proxy filter the view reads. m_watched is the shared state:
 * it holds the record, the subscription and whether the pairing answers, and a row whose pairing
 * is not in it is refused.
 */
#include "ui/home/all_live.h"

#include "cloud/live_board.h"
#include "cloud/live_event.h"
#include "link/cloud_link.h"
#include "link/shield_link.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "platform/scheduler.h"
#include "shield/models.h"
#include "ui/cloud/live_card.h"
#include "ui/shield/live_list.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace ostrelin {

namespace {

const QChar Dot(0x00B7);

QString folded(const AllLiveList::Row &row)
{
    // The pairing's name is part of the key, so a search can name a pairing. The breaks keep the
    // end of one field from running into the start of the next.
    return LiveList::searchKey(row.pairingName + QLatin1Char('\n') + row.title + QLatin1Char('\n') + row.detail);
}

} // namespace

// ---- AllLiveList

void AllLiveList::add(Row row)
{
    // Events of one pairing come in time order, those of several nearly so: the place is almost
    // always the top, found from there.
    std::size_t at = 0;
    // The comparison is strict, so an event goes above those of the same time that are already
    // there.
    while (at < m_rows.size() && m_rows[at].time > row.time)
        ++at;
    // The list is full and all its rows are newer: the event would be the first to be cut, so it
    // is not inserted at all.
    if (at >= std::size_t(Capacity))
        return;
    beginInsertRows({}, int(at), int(at));
    m_rows.insert(m_rows.begin() + std::ptrdiff_t(at), std::move(row));
    endInsertRows();
    // Each insertion can exceed the limit by one row, and the oldest leaves. Qt needs this removal
    // announced apart from the insertion.
    if (m_rows.size() > std::size_t(Capacity)) {
        beginRemoveRows({}, Capacity, int(m_rows.size()) - 1);
        m_rows.resize(std::size_t(Capacity));
        endRemoveRows();
    }
}

void AllLiveList::dropPairing(const QString &id)
{
    // Going from the bottom up, a removal does not shift the rows still to be looked at.
    for (std::size_t i = m_rows.size(); i-- > 0;) {
        if (m_rows[i].pairingId != id)
            continue;
        // The run of this pairing's rows that ends here leaves in one step.
        std::size_t first = i;
        while (first > 0 && m_rows[first - 1].pairingId == id)
            --first;
        beginRemoveRows({}, int(first), int(i));
        m_rows.erase(m_rows.begin() + std::ptrdiff_t(first), m_rows.begin() + std::ptrdiff_t(i) + 1);
        endRemoveRows();
        // The loop's own decrement then moves to the row above the run. With rows A B B A and B
        // dropped, rows 1 to 2 leave, i becomes 1 and row 0 is next.
        i = first;
    }
}

int AllLiveList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AllLiveList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= m_rows.size())
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case PairingRole:
        return row.pairingName;
    case TitleRole:
        return row.title;
    case DetailRole:
        return row.detail;
    case ColorRole:
        return row.color;
    case TimeRole:
        return QLocale().toString(row.time.toLocalTime().time(), LiveList::hourMinuteFormat());
    case AccessibleRole:
        return row.pairingName + QStringLiteral(", ") + row.title + QStringLiteral(", ") + row.detail;
    default:
        return {};
    }
}

QHash<int, QByteArray> AllLiveList::roleNames() const
{
    return { { PairingRole, "pairing" }, { TitleRole, "title" }, { DetailRole, "detail" }, { ColorRole, "rowColor" },
        { TimeRole, "time" }, { AccessibleRole, "accessibleText" } };
}

// ---- AllLiveFilter

AllLiveFilter::AllLiveFilter(AllLiveList *rows, QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_rows(rows)
{
    setSourceModel(rows);
}

void AllLiveFilter::setQuery(const QString &query)
{
    // The query goes through the same searchKey() as the rows, without which the two could not be
    // compared. A blank query gives no words and lets all rows pass.
    m_words = LiveList::searchKey(query).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    invalidateRowsFilter();
}

void AllLiveFilter::setPairing(const QString &id)
{
    if (id == m_pairing)
        return;
    m_pairing = id;
    invalidateRowsFilter();
}

int AllLiveFilter::sourceRow(int row) const
{
    // A row outside the filtered list gives an invalid index, and so -1.
    const QModelIndex source = mapToSource(index(row, 0));
    return source.isValid() ? source.row() : -1;
}

bool AllLiveFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const AllLiveList::Row &row = m_rows->at(sourceRow);
    if (!m_pairing.isEmpty() && row.pairingId != m_pairing)
        return false;
    // All the words must be found, in whatever order and field: "ssh paris" keeps a row titled
    // "ssh" of a pairing named "paris".
    return std::all_of(m_words.begin(), m_words.end(), [&](const QString &w) { return row.searchText.contains(w); });
}

// ---- AllLiveScreen

AllLiveScreen::AllLiveScreen(Links &links, Open open, QObject *parent)
    : QObject(parent)
    , m_links(&links)
    , m_open(std::move(open))
    , m_filter(&m_rows)
{
    connect(&m_filter, &QAbstractItemModel::rowsInserted, this, &AllLiveScreen::countsChanged);
    connect(&m_filter, &QAbstractItemModel::rowsRemoved, this, &AllLiveScreen::countsChanged);
    connect(&m_filter, &QAbstractItemModel::modelReset, this, &AllLiveScreen::countsChanged);
    connect(&links.pairings(), &Pairings::changed, this, &AllLiveScreen::follow);
    connect(&links, &Links::dropped, this, [this](const QString &id) {
        if (!m_watched.contains(id))
            return;
        // A renewed record gets a new link: subscribe to it. A pairing on its way out leaves now,
        // before the store has written its removal.
        if (!m_links->pairings().keeps(id)) {
            forget(id);
            Q_EMIT pairingsChanged();
            Q_EMIT answeringChanged();
            Q_EMIT countsChanged();
            return;
        }
        // The old entry goes with its subscription, but the rows already shown stay, unlike in
        // forget().
        m_watched.erase(id);
        const auto &held = m_links->pairings().held();
        // The conditional yields a copy of the list, so the loop does not depend on the held one
        // staying as it is while watch() runs.
        for (const Shield &p : held ? *held : QList<Shield>()) {
            if (p.id == id)
                watch(p);
        }
        Q_EMIT pairingsChanged();
        Q_EMIT answeringChanged();
    });
    // Subscribes to the pairings already held, without waiting for a change.
    follow();
}

AllLiveScreen::~AllLiveScreen() = default;

QString AllLiveScreen::titleText()
{
    return QStringLiteral("Tout en direct");
}

void AllLiveScreen::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    m_filter.setQuery(query);
    Q_EMIT queryChanged();
    Q_EMIT countsChanged();
}

QString AllLiveScreen::searchPlaceholder() const
{
    return QStringLiteral("Rechercher une adresse, un chemin, une règle, un appairage…");
}

QVariantList AllLiveScreen::pairingChips() const
{
    QVariantList out { QVariantMap { { QStringLiteral("id"), QString() }, { QStringLiteral("label"), QStringLiteral("Tous") } } };
    for (const QString &id : m_order) {
        // m_order is rewritten only by follow(), so it can still name a pairing that the handler
        // of dropped links has just forgotten.
        const auto it = m_watched.find(id);
        if (it == m_watched.end())
            continue;
        out.append(QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("label"), it->second.pairing.label() } });
    }
    return out;
}

QString AllLiveScreen::silentText() const
{
    QStringList silent;
    for (const QString &id : m_order) {
        const auto it = m_watched.find(id);
        if (it != m_watched.end() && !it->second.answering)
            silent << it->second.pairing.label();
    }
    if (silent.isEmpty())
        return {};
    return (silent.size() == 1 ? QStringLiteral("Ne répond pas : ") : QStringLiteral("Ne répondent pas : "))
        + silent.join(QStringLiteral(", "));
}

QString AllLiveScreen::emptyText() const
{
    // The causes are tried from the widest to the narrowest: no pairing, no event yet, then events
    // that the filter hides. With a row in view the text is empty.
    if (m_watched.empty())
        return QStringLiteral("Aucun bouclier ni espace Skerra appairé.");
    if (m_rows.count() == 0)
        return QStringLiteral("En attente d’événements…");
    return m_filter.rowCount() == 0 ? QStringLiteral("Aucun événement ne correspond.") : QString();
}

void AllLiveScreen::choosePairing(const QString &id)
{
    // An empty id chooses all pairings. An unknown one is ignored, as when a chip is pressed just
    // as its pairing leaves.
    if (!id.isEmpty() && !m_watched.contains(id))
        return;
    if (id == m_filter.pairing())
        return;
    m_filter.setPairing(id);
    Q_EMIT chosenChanged();
    Q_EMIT countsChanged();
}

void AllLiveScreen::openRow(int row)
{
    // The view counts filtered rows. With the first two source rows hidden, its row 0 is source
    // row 2.
    const int source = m_filter.sourceRow(row);
    if (source < 0 || !m_open)
        return;
    const AllLiveList::Row &r = m_rows.at(source);
    // The row carries only the pairing's id, and the record to open is the one kept in m_watched.
    const auto it = m_watched.find(r.pairingId);
    if (it != m_watched.end())
        m_open(it->second.pairing, r.app);
}

QList<QString> AllLiveScreen::subscribed() const
{
    QList<QString> ids;
    for (const auto &[id, watched] : m_watched) {
        if (watched.subscription)
            ids << id;
    }
    return ids;
}

std::optional<AllLiveList::Row> AllLiveScreen::rowOf(const Shield &pairing, const ShieldEvent &event)
{
    // An event that cannot be read is logged and left out by itself, and the stream goes on. Only
    // FormatError is handled so: other exceptions pass through.
    try {
        const LiveList::Row live = LiveList::rowFor(event);
        // An event without a time takes the present one, which places it at or near the top.
        AllLiveList::Row row { pairing.id, pairing.label(), live.title, live.detail, live.severityColor, live.level,
            event.time().value_or(Scheduler::instance().now()), {}, std::nullopt };
        // Set last, because folded() reads the finished row. The live list's own search text is
        // added to what the row displays.
        row.searchText = folded(row) + QLatin1Char('\n') + live.searchText;
        return row;
    } catch (const FormatError &e) {
        devlog::write(QStringLiteral("all live: an event of ") + pairing.id + QStringLiteral(" left out: ") + e.message);
        return std::nullopt;
    }
}

std::optional<AllLiveList::Row> AllLiveScreen::rowOf(const Shield &pairing, const LiveEvent &event)
{
    // Only attacks become rows. Status events are taken by the handler in watch() before they get
    // here.
    const LiveAttack *attack = event.as<LiveAttack>();
    if (!attack)
        return std::nullopt;
    const LiveRow live = LiveRow::ofAttack(*attack);
    const LiveRowList::Entry entry = LiveRowList::entryFor(live, 0, true);
    // Path and outcome each bring their own dot, so an empty one leaves no stray separator: the
    // detail is then the subtitle alone, or the subtitle and the other part.
    AllLiveList::Row row { pairing.id, pairing.label(), entry.title,
        entry.subtitle + (entry.path.isEmpty() ? QString() : QStringLiteral("  ") + Dot + QStringLiteral("  ") + entry.path)
            + (entry.outcome.isEmpty() ? QString() : QStringLiteral("  ") + Dot + QStringLiteral("  ") + entry.outcome),
        QColor::fromRgba(entry.outcomeColor), {}, live.time(), {},
        entry.app.isEmpty() ? std::nullopt : std::optional<QString>(entry.app) };
    row.searchText = folded(row);
    return row;
}

void AllLiveScreen::follow()
{
    const auto &held = m_links->pairings().held();
    // With no list held, this counts as an empty one, and the pairings watched so far are
    // forgotten below.
    const QList<Shield> list = held ? *held : QList<Shield>();
    QList<QString> order;
    for (const Shield &p : list) {
        // A pairing on its way out may still be listed. Left out of the order, it is forgotten
        // below with those already gone.
        if (!m_links->pairings().keeps(p.id))
            continue;
        order << p.id;
        // Pairings already watched keep their subscription, so a change to one does not interrupt
        // the streams of the others.
        if (!m_watched.contains(p.id))
            watch(p);
    }
    // Collected first, because forget() erases from m_watched and would upset a loop over it.
    QList<QString> gone;
    for (const auto &[id, watched] : m_watched) {
        if (!order.contains(id))
            gone << id;
    }
    for (const QString &id : gone)
        forget(id);
    m_order = order;
    Q_EMIT pairingsChanged();
    Q_EMIT answeringChanged();
    Q_EMIT countsChanged();
}

void AllLiveScreen::watch(const Shield &pairing)
{
    // The entry is filled before subscribing, so a handler that runs as early as subscribe() finds
    // it there.
    Watched &watched = m_watched[pairing.id];
    watched.pairing = pairing;
    // Presumed to answer until its link says otherwise, so a link still being opened is not listed
    // as silent.
    watched.answering = true;
    const QString id = pairing.id;
    // The handlers are handed to the links and check this pointer before they touch the screen.
    QPointer<AllLiveScreen> self(this);
    if (pairing.cloud()) {
        CloudLink::Handlers h;
        h.event = [self, pairing, id](const LiveEvent &event) {
            if (!self)
                return;
            if (const LiveStatus *status = event.as<LiveStatus>()) {
                // A cloud link tells of its opening by a status event, where a shield link has a
                // handler for it. A state other than "open" counts as not answering.
                self->setAnswering(id, status->state == u"open");
                return;
            }
            self->add(rowOf(pairing, event));
        };
        h.ended = [self, id] {
            if (self)
                self->setAnswering(id, false);
        };
        h.revoked = [self, id] {
            if (self)
                self->setAnswering(id, false);
        };
        watched.subscription = m_links->cloud(pairing)->subscribe(LinkBase::Pace::Screen, std::move(h));
    } else {
        ShieldLink::Handlers h;
        h.opened = [self, id] {
            if (self)
                self->setAnswering(id, true);
        };
        h.event = [self, pairing](const ShieldEvent &event) {
            if (self)
                self->add(rowOf(pairing, event));
        };
        h.ended = [self, id](const std::exception_ptr &failure) {
            // A shield's stream that ends without a failure does not make it silent, whereas the
            // end of a cloud stream does in each case.
            if (self && failure)
                self->setAnswering(id, false);
        };
        h.revoked = [self, id] {
            if (self)
                self->setAnswering(id, false);
        };
        watched.subscription = m_links->shield(pairing)->subscribe(LinkBase::Pace::Screen, std::move(h));
    }
}

void AllLiveScreen::forget(const QString &id)
{
    // Leaves m_watched first, so that add() refuses a late event that would bring rows back.
    // Callers announce the changed pairings and counts themselves.
    m_watched.erase(id);
    m_rows.dropPairing(id);
    // A filter on a pairing that is gone would hide all the remaining rows, so the choice falls
    // back to all pairings.
    if (m_filter.pairing() == id) {
        m_filter.setPairing({});
        Q_EMIT chosenChanged();
    }
}

void AllLiveScreen::setAnswering(const QString &id, bool answering)
{
    const auto it = m_watched.find(id);
    // Handlers may report the same state many times, as add() does for each row, and only a real
    // change is announced.
    if (it == m_watched.end() || it->second.answering == answering)
        return;
    it->second.answering = answering;
    Q_EMIT answeringChanged();
}

void AllLiveScreen::add(std::optional<AllLiveList::Row> row)
{
    // Empty for an event that gives no row. The second test stops events arriving after their
    // pairing was forgotten.
    if (!row || !m_watched.contains(row->pairingId))
        return;
    // An event shows that the pairing answers, even after its stream was reported ended. This
    // comes before the row is moved from, as it reads the id.
    setAnswering(row->pairingId, true);
    m_rows.add(std::move(*row));
}

} // namespace ostrelin

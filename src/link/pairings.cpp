#include "link/pairings.h"

#include "platform/dev_log.h"

#include <QPointer>

#include <algorithm>

namespace ostrelin {

namespace {

const QString LogPrefix = QStringLiteral("pairings: list not read, the last one kept: ");

const Shield *find(const QList<Shield> &list, const QString &id)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const Shield &s) { return s.id == id; });
    return it == list.end() ? nullptr : &*it;
}

} // namespace

Pairings::Pairings(ShieldStore store, HttpClientFactory clients, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_clients(std::move(clients))
    , m_reads(std::make_shared<SerialQueue>())
{ }

Pairings::~Pairings() = default;

bool Pairings::keeps(const QString &id) const
{
    return m_list && find(*m_list, id) && !ShieldStore::removing(id);
}

QCoro::Task<QList<Shield>> Pairings::all()
{
    // Copies: QCoro moves from an lvalue given to co_return, which would empty the held list.
    if (m_list)
        co_return QList<Shield>(*m_list);
    QPointer<Pairings> self(this);
    const std::shared_ptr<SerialQueue> reads = m_reads;
    auto turn = co_await reads->next();
    if (!self)
        co_return {};
    // A read that ended while this call waited for its turn is the one read.
    if (m_list)
        co_return QList<Shield>(*m_list);
    const ShieldStore store = m_store;
    QList<Shield> list = co_await store.all();
    if (self) {
        self->m_failureLogged = false;
        self->hold(list);
    }
    co_return list;
}

QCoro::Task<QList<Shield>> Pairings::refresh()
{
    QPointer<Pairings> self(this);
    const std::shared_ptr<SerialQueue> reads = m_reads;
    auto turn = co_await reads->next();
    if (!self)
        co_return {};
    const ShieldStore store = m_store;
    QList<Shield> list;
    try {
        list = co_await store.all();
    } catch (...) {
        if (self && !self->m_failureLogged) {
            self->m_failureLogged = true;
            devlog::failure(LogPrefix, std::current_exception());
        }
        throw;
    }
    if (self) {
        self->m_failureLogged = false;
        self->hold(list);
    }
    co_return list;
}

QCoro::Task<void> Pairings::add(Shield shield, DeviceKey deviceKey)
{
    QPointer<Pairings> self(this);
    ShieldStore store = m_store;
    co_await store.add(shield, std::move(deviceKey));
    // Without a list read yet, the first read brings the new one with the rest.
    if (!self || !self->m_list)
        co_return;
    QList<Shield> list = *self->m_list;
    list.removeIf([&](const Shield &s) { return s.id == shield.id; });
    list.append(shield);
    self->hold(std::move(list));
}

QCoro::Task<void> Pairings::remove(QString id)
{
    QPointer<Pairings> self(this);
    ShieldStore store = m_store;
    co_await store.remove(id);
    if (self)
        self->drop(id);
}

void Pairings::discard(QString id)
{
    QPointer<Pairings> self(this);
    ShieldStore::discard(id, [self, id] {
        if (self)
            self->drop(id);
    });
}

void Pairings::drop(const QString &id)
{
    if (!m_list)
        return;
    QList<Shield> list = *m_list;
    list.removeIf([&](const Shield &s) { return s.id == id; });
    hold(std::move(list));
}

void Pairings::start()
{
    if (m_timer.active())
        return;
    QPointer<Pairings> self(this);
    m_timer = Scheduler::instance().periodic(reReadEvery, [self] {
        if (self)
            self->refreshLater();
    });
}

void Pairings::stop()
{
    m_timer.cancel();
}

void Pairings::refreshLater()
{
    // Nothing awaits it; refresh() has logged a failure, and the held list stays.
    [](QPointer<Pairings> self) -> QCoro::Task<void> {
        try {
            auto reading = self->refresh();
            (void)co_await std::move(reading);
        } catch (...) { }
    }(this);
}

void Pairings::hold(QList<Shield> list)
{
    const std::optional<QList<Shield>> before = std::exchange(m_list, list);
    if (!before) {
        // The first list: nothing was told before, so nobody has anything to compare it with.
        Q_EMIT changed();
        return;
    }
    bool any = false;
    for (const Shield &old : *before) {
        if (!find(list, old.id)) {
            any = true;
            Q_EMIT removed(old);
        }
    }
    for (const Shield &now : list) {
        const Shield *old = find(*before, now.id);
        if (!old || !(*old == now)) {
            any = true;
            Q_EMIT added(now);
        }
    }
    // A new order alone is a change of the list too.
    if (any || *before != list)
        Q_EMIT changed();
}

} // namespace ostrelin

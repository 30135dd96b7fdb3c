#include "shield/storage.h"

#include "common/json.h"
#include "platform/app_identity.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "platform/secure_store.h"
#include "platform/serial_queue.h"

#include <QHash>

#include <algorithm>
#include <coroutine>
#include <memory>

namespace ostrelin {

namespace storage {

QString currentLocation()
{
    return applicationId();
}

QString formerLocation()
{
    return QStringLiteral("eu.quellmarch.app");
}

QString seedKey(const QString &id)
{
    return QStringLiteral("seed:") + id;
}

QString pushTokenKey(const QString &id)
{
    return QStringLiteral("pushtok:") + id;
}

} // namespace storage

namespace {

// Nothing the former location does may reach the caller: an operation that throws at once is
// treated like one whose task fails later.
QCoro::Task<std::optional<QString>> readFormerQuietly(MigratingRead::Read readFormer, QString key)
{
    try {
        co_return co_await readFormer(key);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> deleteFormerQuietly(MigratingRead::Delete deleteFormer, QString key)
{
    try {
        co_await deleteFormer(key);
    } catch (...) { }
}

QCoro::Task<std::optional<QString>> migrate(MigratingRead ops, QString key)
{
    if (auto current = co_await ops.readCurrent(key))
        co_return current;
    auto former = co_await readFormerQuietly(ops.readFormer, key);
    if (!former)
        co_return std::nullopt;
    // Copy before deleting: a failed copy leaves the value where it was, to be found next time.
    co_await ops.writeCurrent(key, *former);
    co_await deleteFormerQuietly(ops.deleteFormer, key);
    co_return former;
}

// The operations on "shields" run one at a time, in the order they were asked for.
SerialQueue &shieldsQueue()
{
    static SerialQueue queue;
    return queue;
}

// The discards still waiting for the store, each with its own ticket: an add of the id, or a newer
// discard of it, takes the entry over and so ends the older loop.
QHash<QString, quint64> &discards()
{
    static QHash<QString, quint64> pending;
    return pending;
}

// The pairings whose removal has started and not yet ended, with how many removals of each run.
QHash<QString, int> &removals()
{
    static QHash<QString, int> running;
    return running;
}

// Counts a removal of `id` as running for as long as it lives.
class Removal
{
public:
    explicit Removal(QString id)
        : m_id(std::move(id))
    {
        ++removals()[m_id];
    }
    ~Removal()
    {
        if (--removals()[m_id] <= 0)
            removals().remove(m_id);
    }
    Removal(const Removal &) = delete;
    Removal &operator=(const Removal &) = delete;

private:
    QString m_id;
};

QList<Shield> decodeShields(const QString &stored)
{
    const QByteArray utf8 = stored.toUtf8();
    const auto parsed = json::parse(utf8);
    if (!parsed || !parsed->is_array())
        throw FormatError(QStringLiteral("the stored \"shields\" entry is not a JSON array"));
    QList<Shield> list;
    for (const auto &element : parsed->get_array())
        list.append(Shield::fromJson(element));
    return list;
}

QCoro::Task<QList<Shield>> readShields(SecureKeyValue kv)
{
    const auto stored = co_await kv.read(QString(storage::shieldsKey));
    if (!stored)
        co_return QList<Shield>();
    co_return decodeShields(*stored);
}

QList<Shield> without(QList<Shield> list, const QString &id)
{
    list.removeIf([&](const Shield &s) { return s.id == id; });
    return list;
}

QCoro::Task<std::optional<DeviceKey>> readKey(SecureKeyValue kv, QString id)
{
    const auto stored = co_await kv.read(storage::seedKey(id));
    if (!stored)
        co_return std::nullopt;
    auto seed = QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!seed)
        throw FormatError(QStringLiteral("the stored device key seed of %1 is not Base64").arg(id));
    co_return deviceKeyFromSeed(*seed);
}

// A read started before anybody asked for it, with the one reader that may be waiting for it.
struct ReadAhead
{
    bool done = false;
    std::optional<QString> value;
    std::exception_ptr error;
    std::coroutine_handle<> reader;
};

QHash<QString, std::shared_ptr<ReadAhead>> &readsAhead()
{
    static QHash<QString, std::shared_ptr<ReadAhead>> pending;
    return pending;
}

QCoro::Task<void> runAhead(std::shared_ptr<ReadAhead> ahead, QString key)
{
    try {
        ahead->value = co_await SecureKeyValue::migratingRead().run(key);
    } catch (...) {
        ahead->error = std::current_exception();
    }
    ahead->done = true;
    if (const std::coroutine_handle<> reader = std::exchange(ahead->reader, {}))
        reader.resume();
}

// Holds a plain pointer, the reader keeping the state alive: GCC 12 destroys a co_await's
// temporary awaiter twice, which would drop a shared reference it held once too often.
struct AnswerOf
{
    ReadAhead *ahead;
    bool await_ready() const noexcept { return ahead->done; }
    void await_suspend(std::coroutine_handle<> handle) { ahead->reader = handle; }
    void await_resume() const noexcept { }
};

QCoro::Task<std::optional<QString>> takeAhead(std::shared_ptr<ReadAhead> ahead)
{
    co_await AnswerOf { ahead.get() };
    if (ahead->error)
        std::rethrow_exception(ahead->error);
    co_return ahead->value;
}

} // namespace

QCoro::Task<std::optional<QString>> MigratingRead::run(QString key) const
{
    return migrate(*this, std::move(key));
}

const MigratingRead &SecureKeyValue::migratingRead()
{
    // The operations look the store up on every call, so a store installed later (at start-up,
    // or by a test) is the one they use.
    static const MigratingRead real {
        [](QString key) { return SecureStore::instance().read(storage::currentLocation(), std::move(key)); },
        [](QString key, QString value) {
            return SecureStore::instance().write(storage::currentLocation(), std::move(key), std::move(value));
        },
        [](QString key) { return SecureStore::instance().read(storage::formerLocation(), std::move(key)); },
        [](QString key) { return SecureStore::instance().remove(storage::formerLocation(), std::move(key)); },
    };
    return real;
}

QCoro::Task<std::optional<QString>> SecureKeyValue::read(QString key) const
{
    if (std::shared_ptr<ReadAhead> ahead = readsAhead().take(key))
        return takeAhead(std::move(ahead));
    return migratingRead().run(std::move(key));
}

void SecureKeyValue::readAhead(const QStringList &keys)
{
    for (const QString &key : keys) {
        if (readsAhead().contains(key))
            continue;
        auto ahead = std::make_shared<ReadAhead>();
        readsAhead().insert(key, ahead);
        // Runs on its own; its answer waits in `ahead` for the reader.
        (void)runAhead(ahead, key);
    }
}

QCoro::Task<void> SecureKeyValue::write(QString key, QString value) const
{
    readsAhead().remove(key);
    return SecureStore::instance().write(storage::currentLocation(), std::move(key), std::move(value));
}

namespace {
QCoro::Task<void> removeEverywhere(QString key)
{
    co_await SecureStore::instance().remove(storage::currentLocation(), key);
    try {
        co_await SecureStore::instance().remove(storage::formerLocation(), key);
    } catch (...) {
        // The former location is best effort; what stays there is never read once the current one is written.
    }
}
} // namespace

QCoro::Task<void> SecureKeyValue::remove(QString key) const
{
    readsAhead().remove(key);
    return removeEverywhere(std::move(key));
}

// The store's own members never touch `this` after their first suspension: SecureKeyValue is stateless,
// so each operation works on a copy and a store dropped mid-operation is harmless.

QCoro::Task<QList<Shield>> ShieldStore::all() const
{
    return readShields(m_storage);
}

QCoro::Task<void> ShieldStore::add(Shield shield, DeviceKey deviceKey)
{
    const SecureKeyValue kv = m_storage;
    {
        const auto turn = co_await shieldsQueue().next();
        discards().remove(shield.id);
        // The seed goes first, so that a stored record always has its seed.
        co_await kv.write(storage::seedKey(shield.id), QString::fromLatin1(deviceKey.seed().toBase64()));
        auto list = without(co_await readShields(kv), shield.id);
        list.append(shield);
        co_await _save(kv, std::move(list));
    }
}

QCoro::Task<void> ShieldStore::remove(QString id)
{
    const SecureKeyValue kv = m_storage;
    // Counted from the call itself, before the first wait: from then on the pairing is on its way out.
    const Removal removal(id);
    {
        const auto turn = co_await shieldsQueue().next();
        co_await kv.remove(storage::seedKey(id));
        // The token was only ever sent to that pairing: nothing is left behind once it is forgotten.
        co_await kv.remove(storage::pushTokenKey(id));
        co_await _save(kv, without(co_await readShields(kv), id));
    }
}

bool ShieldStore::removing(const QString &id)
{
    return removals().contains(id);
}

QCoro::Task<std::optional<DeviceKey>> ShieldStore::keyFor(QString id) const
{
    return readKey(m_storage, std::move(id));
}

QCoro::Task<void> ShieldStore::_discard(QString id, quint64 ticket, std::function<void()> dropped)
{
    const SecureKeyValue kv;
    Duration wait = ShieldStore::DiscardRetryFirst;
    for (;;) {
        bool done = false;
        bool removed = false;
        {
            const auto turn = co_await shieldsQueue().next();
            if (discards().value(id) != ticket)
                co_return;
            try {
                co_await kv.remove(storage::seedKey(id));
                co_await kv.remove(storage::pushTokenKey(id));
                const QList<Shield> stored = co_await readShields(kv);
                removed = std::any_of(stored.begin(), stored.end(), [&](const Shield &s) { return s.id == id; });
                if (removed)
                    co_await _save(kv, without(stored, id));
                discards().remove(id);
                done = true;
            } catch (...) {
                devlog::failure(QStringLiteral("pairing not yet forgotten, trying again: "), std::current_exception());
            }
        }
        if (done) {
            // Told once the turn has ended, so that a listener that reads the list at once queues behind nothing.
            if (removed && dropped)
                dropped();
            co_return;
        }
        co_await Scheduler::instance().sleep(wait);
        wait = std::min(wait * 2, ShieldStore::DiscardRetryMost);
    }
}

void ShieldStore::discard(QString id, std::function<void()> dropped)
{
    static quint64 tickets = 0;
    const quint64 ticket = ++tickets;
    discards().insert(id, ticket);
    // Nobody awaits it: it logs its own failures and ends once the store has answered.
    [](QString id, quint64 ticket, std::function<void()> dropped) -> QCoro::Task<void> {
        try {
            co_await _discard(id, ticket, std::move(dropped));
        } catch (...) {
            devlog::failure(QStringLiteral("pairing not forgotten: "), std::current_exception());
        }
    }(std::move(id), ticket, std::move(dropped));
}

bool ShieldStore::discarding(const QString &id)
{
    return discards().contains(id);
}

QCoro::Task<void> ShieldStore::_save(SecureKeyValue kv, QList<Shield> list)
{
    json::bj::array array;
    array.reserve(size_t(list.size()));
    for (const auto &shield : list)
        array.emplace_back(shield.toJson());
    co_await kv.write(QString(storage::shieldsKey), QString::fromUtf8(json::serialize(array)));
}

} // namespace ostrelin

#pragma once

#include "platform/scheduler.h"
#include "shield/seal.h"
#include "shield/shield.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ostrelin {

/// The two locations (keyring services) of the program's entries.
namespace storage {
/// Where every entry is written and read first: the service named after the application id.
[[nodiscard]] QString currentLocation();
/// The service an earlier version wrote to; read as a fallback and emptied key by key.
[[nodiscard]] QString formerLocation();

/// The entry that holds the JSON array of every pairing.
inline constexpr QLatin1StringView shieldsKey { "shields" };
/// The entry that holds the device key seed of one pairing.
[[nodiscard]] QString seedKey(const QString &id);
/// The entry that holds the push token last sent to one pairing.
[[nodiscard]] QString pushTokenKey(const QString &id);
} // namespace storage

/// The migrating read as four replaceable operations, in this order: read from the current location,
/// write to the current location, read from the former location, delete from the former location.
/// Each operation copies what it needs into the task it returns; the tasks may outlive the call.
struct MigratingRead
{
    using Read = std::function<QCoro::Task<std::optional<QString>>(QString key)>;
    using Write = std::function<QCoro::Task<void>(QString key, QString value)>;
    using Delete = std::function<QCoro::Task<void>(QString key)>;

    Read readCurrent;
    Write writeCurrent;
    Read readFormer;
    Delete deleteFormer;

    /// The value at the current location; else the former location's value, moved to the current one.
    /// Errors of the current location reach the caller; those of the former location count as nothing found.
    [[nodiscard]] QCoro::Task<std::optional<QString>> run(QString key) const;
};

/// The program's secure key-value storage over the two locations. Stateless: all instances are equal.
class SecureKeyValue
{
public:
    /// The migrating read of `key`.
    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) const;
    /// Writes to the current location only.
    [[nodiscard]] QCoro::Task<void> write(QString key, QString value) const;
    /// Deletes from the current location (errors reach the caller), then from the former one (best effort).
    [[nodiscard]] QCoro::Task<void> remove(QString key) const;

    /// The migrating read over SecureStore::instance(), built once on first use.
    [[nodiscard]] static const MigratingRead &migratingRead();

    /// Starts reading `keys` now, ahead of the screen that will ask for them (at start-up, before
    /// the window exists, so that the keyring answers while the views are built). The next read()
    /// of each key takes that answer, or waits for it, instead of asking the store again; one
    /// reader only, later reads go to the store. A write or removal of the key drops its answer,
    /// so a read after it never sees the older value. A key already being read ahead is left as it is.
    static void readAhead(const QStringList &keys);
};

/// The list of pairings and their device keys, read afresh from secure storage on every call (readers
/// of the list take it from Pairings, which holds it in memory).
/// `add` and `remove` rewrite the one "shields" entry; they run one after another, in call order,
/// across every ShieldStore of the process, so overlapping calls never lose a record. They tell
/// nobody: the writers of the process go through Pairings, which tells the readers.
class ShieldStore
{
public:
    /// Every stored pairing, oldest first; empty when none is stored.
    /// FormatError when the entry is not a JSON array of records with `id`, `url` and `key`.
    [[nodiscard]] QCoro::Task<QList<Shield>> all() const;
    /// Stores the pairing's seed, then the pairing itself, last in the list (replacing one with its id).
    [[nodiscard]] QCoro::Task<void> add(Shield shield, DeviceKey deviceKey);
    /// Forgets a pairing, its seed and the push token last sent to it; an unknown id leaves the list as it is.
    [[nodiscard]] QCoro::Task<void> remove(QString id);
    /// Whether a `remove` of `id` has been called and has not ended yet: the pairing is on its way out.
    [[nodiscard]] static bool removing(const QString &id);
    /// The device key of a pairing, none when no seed is stored.
    [[nodiscard]] QCoro::Task<std::optional<DeviceKey>> keyFor(QString id) const;

    /// Forgets, in the background, whatever a pairing that could not be stored left behind: its
    /// seed, its record and its push token. A write that missed its deadline may still land after
    /// the failure was reported; the keyring runs its jobs in order, so the removal is tried again,
    /// after DiscardRetryFirst and then twice as long each time (at most DiscardRetryMost), until
    /// the store answers. A later `add` of the same id stops the retries. `dropped` runs when the
    /// discard removed a record of the pairing from the stored list.
    static void discard(QString id, std::function<void()> dropped = {});
    /// Whether a discard of `id` is still waiting for the store.
    [[nodiscard]] static bool discarding(const QString &id);
    static constexpr Duration DiscardRetryFirst = 15s;
    static constexpr Duration DiscardRetryMost = 5min;

private:
    /// Writes the records' JSON objects, in list order, as the compact "shields" array.
    [[nodiscard]] static QCoro::Task<void> _save(SecureKeyValue kv, QList<Shield> list);
    /// The removals of a discard, tried until the store answers or `ticket` is no longer the id's.
    [[nodiscard]] static QCoro::Task<void> _discard(QString id, quint64 ticket, std::function<void()> dropped);

    SecureKeyValue m_storage;
};

} // namespace ostrelin

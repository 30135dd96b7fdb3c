#pragma once

#include "platform/http_client.h"
#include "platform/scheduler.h"
#include "platform/serial_queue.h"
#include "shield/seal.h"
#include "shield/shield.h"
#include "shield/storage.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace ostrelin {

/// The stored list of pairings (shields and Skerra accounts), read once and held in memory for every
/// reader of the process, and the clients that reach them. Adding and removing write through
/// ShieldStore; every change of the held list is told through `added`/`removed` and then `changed`,
/// whether it was made here (every writer of the process goes through this object) or by another
/// process (found by the periodic re-read). A read that fails keeps the held list: readers never see
/// an empty list for a keyring they could not read.
class Pairings : public QObject
{
    Q_OBJECT
public:
    /// Period of the re-read that finds changes made by another process.
    static constexpr Duration reReadEvery = std::chrono::seconds(60);

    /// `clients` makes the client of every call to a pairing's server; without one, every call fails
    /// with NetworkError.
    explicit Pairings(ShieldStore store = {}, HttpClientFactory clients = {}, QObject *parent = nullptr);
    ~Pairings() override;

    /// The store the list is written through.
    [[nodiscard]] ShieldStore store() const { return m_store; }
    /// What makes the clients that reach the pairings' servers.
    [[nodiscard]] const HttpClientFactory &clients() const { return m_clients; }

    /// The held list, oldest first. The first call reads the store (calls meanwhile wait for that one
    /// read); a first read that fails reaches the caller, and the next call reads again.
    [[nodiscard]] QCoro::Task<QList<Shield>> all();
    /// The list held now; none until a read has succeeded.
    [[nodiscard]] const std::optional<QList<Shield>> &held() const { return m_list; }
    /// Whether `id` is in the held list and not on its way out.
    [[nodiscard]] bool keeps(const QString &id) const;

    /// Reads the store again and tells what changed. A read that fails keeps the held list and is
    /// logged once until a read succeeds again; its error reaches the caller, who may say it.
    [[nodiscard]] QCoro::Task<QList<Shield>> refresh();

    /// Stores the pairing (see ShieldStore::add) and holds it, last in the list.
    [[nodiscard]] QCoro::Task<void> add(Shield shield, DeviceKey deviceKey);
    /// Forgets the pairing (see ShieldStore::remove) and drops it from the held list.
    [[nodiscard]] QCoro::Task<void> remove(QString id);
    /// Forgets in the background what a pairing that could not be stored left behind (see
    /// ShieldStore::discard); a record of it that landed late leaves the held list too.
    void discard(QString id);

    /// Starts the periodic re-read. stop() ends it.
    void start();
    void stop();

Q_SIGNALS:
    /// A pairing appeared in the list, or its record changed (a renewed key, a new name).
    void added(const ostrelin::Shield &pairing);
    /// A pairing left the list.
    void removed(const ostrelin::Shield &pairing);
    /// Once after every change of the held list, after its added/removed.
    void changed();

private:
    /// Holds `list` and tells the difference to the one held before.
    void hold(QList<Shield> list);
    /// Holds the list without `id`, if a list is held.
    void drop(const QString &id);
    /// A refresh that nothing awaits; it logs its own failures.
    void refreshLater();

    ShieldStore m_store;
    HttpClientFactory m_clients;
    std::optional<QList<Shield>> m_list;
    /// Reads of the store run one after another, so that a slow older read never replaces a newer one.
    /// Shared with the reads under way, which may end after this object.
    std::shared_ptr<SerialQueue> m_reads;
    Timer m_timer;
    /// A failed read has been logged; the next ones are not until a read succeeds.
    bool m_failureLogged = false;
};

} // namespace ostrelin

#pragma once

#include "platform/scheduler.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace ostrelin {

/// The platform's secure key-value store, addressed by a location (service name) and a key.
/// Every operation raises StorageError when the store refuses or fails, TimeoutError when it hangs.
class SecureStore
{
public:
    virtual ~SecureStore() = default;
    /// The stored text, or none when nothing is stored under `key`.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> read(QString service, QString key) = 0;
    [[nodiscard]] virtual QCoro::Task<void> write(QString service, QString key, QString value) = 0;
    /// Removing a key that holds nothing succeeds.
    [[nodiscard]] virtual QCoro::Task<void> remove(QString service, QString key) = 0;

    /// The store the running program uses (set once at start-up, or by a test).
    static SecureStore &instance();
    static void setInstance(SecureStore *store);
};

} // namespace ostrelin

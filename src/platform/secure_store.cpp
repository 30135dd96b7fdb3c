#include "secure_store.h"

#include "platform/errors.h"

namespace ostrelin {

namespace {

/// Stands in until start-up installs the real store: every job fails clearly instead of crashing.
class UnavailableStore final : public SecureStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString, QString) override
    {
        throw StorageError(QStringLiteral("no secure store is available"));
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QString, QString) override
    {
        throw StorageError(QStringLiteral("no secure store is available"));
        co_return;
    }
    QCoro::Task<void> remove(QString, QString) override
    {
        throw StorageError(QStringLiteral("no secure store is available"));
        co_return;
    }
};

SecureStore *g_store = nullptr;

} // namespace

SecureStore &SecureStore::instance()
{
    static UnavailableStore unavailable;
    return g_store ? *g_store : unavailable;
}

void SecureStore::setInstance(SecureStore *store)
{
    g_store = store;
}

} // namespace ostrelin

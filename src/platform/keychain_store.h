#pragma once

#include "platform/secure_store.h"

namespace ostrelin {

/// The system keyring (Secret Service or KWallet) through QtKeychain. Never falls back to a plain file.
/// Every job has a deadline of its own: a locked or hung wallet fails the job with TimeoutError
/// instead of holding up the flow that waits for it. QtKeychain runs its jobs one at a time, so while a
/// job that missed its deadline is still outstanding, the jobs after it wait behind it (and meet their own
/// deadlines). "Not found" is none for a read and success for a delete; every other job error is a
/// StorageError whose text names the operation, the key, the location and the keyring's reason.
class KeychainStore final : public SecureStore
{
public:
    static constexpr Duration defaultDeadline = 10s;

    explicit KeychainStore(Duration deadline = defaultDeadline);

    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString service, QString key) override;
    [[nodiscard]] QCoro::Task<void> write(QString service, QString key, QString value) override;
    [[nodiscard]] QCoro::Task<void> remove(QString service, QString key) override;

private:
    Duration m_deadline;
};

} // namespace ostrelin

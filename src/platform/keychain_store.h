#pragma once

#include "platform/secure_store.h"

namespace ostrelin {

/// The system keyring (Secret Service or KWallet) through QtKeychain. Never falls back to a plain file.
/// Every job has a deadline of its own: a hung wallet fails the job with TimeoutError instead of
/// holding up the flow that waits for it. A job that needs the user is given a person's time instead:
/// a locked default collection is unlocked through the Secret Service first (its prompt may take up
/// to `promptDeadline`; dismissed or unanswered, the job fails with StorageError Locked rather than
/// reading as nothing stored), and the write that creates the first collection waits as long.
/// QtKeychain runs its jobs one at a time, so while a job that missed its deadline is still
/// outstanding, the jobs after it wait behind it (and meet their own deadlines). A job that fails in
/// a way a new connection may cure (the keyring daemon restarted) is run once more after
/// reconnecting. "Not found" is none for a read and success for a delete; every other job error is a
/// StorageError whose text names the operation, the key, the location and the keyring's reason.
class KeychainStore final : public SecureStore
{
public:
    static constexpr Duration defaultDeadline = 10s;
    /// Long enough to read a prompt and type a keyring password twice.
    static constexpr Duration defaultPromptDeadline = 180s;

    explicit KeychainStore(Duration deadline = defaultDeadline, Duration promptDeadline = defaultPromptDeadline);

    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString service, QString key) override;
    [[nodiscard]] QCoro::Task<void> write(QString service, QString key, QString value) override;
    [[nodiscard]] QCoro::Task<void> remove(QString service, QString key) override;

    struct Deadlines
    {
        Duration job;
        Duration prompt;
    };

private:
    Deadlines m_deadlines;
};

} // namespace ostrelin

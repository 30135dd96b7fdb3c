#include "keychain_store.h"

#include "platform/errors.h"

#include <qt6keychain/keychain.h>

#include <coroutine>
#include <memory>

namespace ostrelin {

namespace {

enum class Action { Read, Write, Remove };

QString verb(Action action)
{
    switch (action) {
    case Action::Read:
        return QStringLiteral("reading");
    case Action::Write:
        return QStringLiteral("writing");
    case Action::Remove:
        return QStringLiteral("deleting");
    }
    return {};
}

QString meaning(QKeychain::Error error, const QString &detail)
{
    // libsecret reports a bus without a secret service as a generic error; say what it means.
    if (detail.contains(QLatin1String("org.freedesktop.secrets"))
        && (detail.contains(QLatin1String("not provided")) || detail.contains(QLatin1String("ServiceUnknown"))))
        return QStringLiteral("no secret service is running");
    switch (error) {
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("access to the keyring was refused");
    case QKeychain::AccessDenied:
        return QStringLiteral("the keyring is locked or refused access");
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("no secret service is running");
    case QKeychain::NotImplemented:
        return QStringLiteral("the keyring does not offer this operation");
    case QKeychain::CouldNotDeleteEntry:
        return QStringLiteral("the entry could not be deleted");
    default:
        return QStringLiteral("the keyring failed");
    }
}

struct JobOutcome
{
    bool timedOut = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// Runs one job to its end or to the deadline, whichever comes first. A job that misses its deadline is
// left to finish (and delete itself) on its own: the keyring backend still holds a pointer to it.
class JobAwaiter
{
public:
    JobAwaiter(QKeychain::Job *job, Duration deadline)
        : m_job(job)
        , m_deadline(deadline)
        , m_state(std::make_shared<State>())
    { }
    JobAwaiter(JobAwaiter &&) noexcept = default;
    JobAwaiter(const JobAwaiter &) = delete;

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto state = m_state;
        state->handle = handle;
        state->connection = QObject::connect(m_job, &QKeychain::Job::finished, m_job, [state](QKeychain::Job *job) {
            if (state->settled)
                return;
            state->outcome.error = job->error();
            state->outcome.errorString = job->errorString();
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
                state->outcome.text = read->textData();
            settle(state);
        });
        state->timer = Scheduler::instance().singleShot(m_deadline, [state] {
            if (state->settled)
                return;
            QObject::disconnect(state->connection);
            state->outcome.timedOut = true;
            settle(state);
        });
        m_job->start();
    }

    JobOutcome await_resume() { return std::move(m_state->outcome); }

private:
    struct State
    {
        std::coroutine_handle<> handle;
        bool settled = false;
        JobOutcome outcome;
        QMetaObject::Connection connection;
        Timer timer;
    };

    static void settle(const std::shared_ptr<State> &state)
    {
        state->settled = true;
        // Dropping the timer releases its callback, which holds this state.
        {
            auto finished = std::move(state->timer);
        }
        std::exchange(state->handle, {}).resume();
    }

    QKeychain::Job *m_job;
    Duration m_deadline;
    std::shared_ptr<State> m_state;
};

template <typename JobType> JobType *prepare(const QString &service, const QString &key)
{
    auto *job = new JobType(service);
    job->setAutoDelete(true);
    // A missing secret service is an error to show, never a reason to write secrets to a file.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<JobOutcome> runJob(QKeychain::Job *job, Duration deadline, Action action, QString service, QString key)
{
    JobOutcome outcome = co_await JobAwaiter(job, deadline);
    if (outcome.timedOut)
        throw TimeoutError(QStringLiteral("secure store: %1 \"%2\" at %3 got no answer within %4 s "
                                          "(is the keyring locked or its service hung?)")
                               .arg(verb(action), key, service)
                               .arg(double(deadline.count()) / 1000.0));
    const bool notFoundIsFine = action != Action::Write && outcome.error == QKeychain::EntryNotFound;
    if (outcome.error != QKeychain::NoError && !notFoundIsFine) {
        QString message = QStringLiteral("secure store: %1 \"%2\" at %3 failed: %4")
                              .arg(verb(action), key, service, meaning(outcome.error, outcome.errorString));
        if (!outcome.errorString.isEmpty())
            message += QStringLiteral(" (%1)").arg(outcome.errorString);
        throw StorageError(message);
    }
    co_return outcome;
}

} // namespace

KeychainStore::KeychainStore(Duration deadline)
    : m_deadline(deadline)
{ }

QCoro::Task<std::optional<QString>> KeychainStore::read(QString service, QString key)
{
    auto *job = prepare<QKeychain::ReadPasswordJob>(service, key);
    const JobOutcome outcome = co_await runJob(job, m_deadline, Action::Read, service, key);
    if (outcome.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    co_return outcome.text;
}

QCoro::Task<void> KeychainStore::write(QString service, QString key, QString value)
{
    auto *job = prepare<QKeychain::WritePasswordJob>(service, key);
    job->setTextData(value);
    co_await runJob(job, m_deadline, Action::Write, service, key);
}

QCoro::Task<void> KeychainStore::remove(QString service, QString key)
{
    auto *job = prepare<QKeychain::DeletePasswordJob>(service, key);
    co_await runJob(job, m_deadline, Action::Remove, service, key);
}

} // namespace ostrelin

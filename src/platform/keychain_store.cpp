#include "keychain_store.h"

#include "platform/deadline.h"
#include "platform/errors.h"
#include "platform/secret_service.h"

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

// libsecret reports a bus without a secret service as a generic error.
bool noService(const QString &detail)
{
    return detail.contains(QLatin1String("org.freedesktop.secrets"))
        && (detail.contains(QLatin1String("not provided")) || detail.contains(QLatin1String("ServiceUnknown")));
}

// GDBus's words when the session bus itself cannot be reached (an address that leads nowhere, or
// none in a session without a display to find one through), so no secret service can be either.
bool noBus(const QString &detail)
{
    return detail.startsWith(QLatin1String("Could not connect:"))
        || detail.contains(QLatin1String("Cannot autolaunch D-Bus"))
        || detail.contains(QLatin1String("Cannot spawn a message bus"));
}

StorageError::Reason reasonOf(QKeychain::Error error, const QString &detail)
{
    if (error == QKeychain::NoBackendAvailable || noService(detail) || noBus(detail))
        return StorageError::Reason::Unavailable;
    switch (error) {
    case QKeychain::AccessDeniedByUser:
        return StorageError::Reason::Denied;
    case QKeychain::AccessDenied:
        // libsecret's "is locked".
        return StorageError::Reason::Locked;
    default:
        return StorageError::Reason::Failed;
    }
}

QString meaning(QKeychain::Error error, const QString &detail)
{
    if (noService(detail))
        return QStringLiteral("no secret service is running");
    if (noBus(detail))
        return QStringLiteral("the session bus, where the secret service answers, cannot be reached");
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
// An awaiter rather than a coroutine: GCC 12 miscounts the shared outcome's references when
// lambdas of a coroutine copy it.
class JobRun
{
public:
    JobRun(QKeychain::Job *job, Duration deadline)
        : m_outcome(std::make_shared<JobOutcome>())
        , m_wait(deadline, [job, outcome = m_outcome](EventOrDeadline::Settle settle) {
            QObject::connect(job, &QKeychain::Job::finished, job, [outcome, settle](QKeychain::Job *finished) {
                outcome->error = finished->error();
                outcome->errorString = finished->errorString();
                if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                    outcome->text = read->textData();
                settle();
            });
            job->start();
        })
    { }
    JobRun(JobRun &&) noexcept = default;
    JobRun(const JobRun &) = delete;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) { return m_wait.await_suspend(handle); }
    JobOutcome await_resume()
    {
        JobOutcome outcome = *m_outcome;
        outcome.timedOut = m_wait.await_resume();
        return outcome;
    }

private:
    std::shared_ptr<JobOutcome> m_outcome;
    EventOrDeadline m_wait;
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

QString describe(Action action, const QString &key, const QString &service)
{
    return QStringLiteral("secure store: %1 \"%2\" at %3").arg(verb(action), key, service);
}

TimeoutError timeout(Action action, const QString &key, const QString &service, Duration deadline)
{
    return TimeoutError(QStringLiteral("%1 got no answer within %2 s (is the keyring locked or its service hung?)")
                            .arg(describe(action, key, service))
                            .arg(double(deadline.count()) / 1000.0));
}

// The errors a fresh connection to the service may cure (a keyring daemon that restarted dropped the
// session libsecret had opened with it); the others would only fail again.
bool worthReconnecting(const JobOutcome &outcome)
{
    return outcome.error == QKeychain::OtherError
        && reasonOf(outcome.error, outcome.errorString) != StorageError::Reason::Unavailable;
}

QKeychain::Job *makeJob(Action action, const QString &service, const QString &key, const QString &value)
{
    switch (action) {
    case Action::Read:
        return prepare<QKeychain::ReadPasswordJob>(service, key);
    case Action::Write: {
        auto *job = prepare<QKeychain::WritePasswordJob>(service, key);
        job->setTextData(value);
        return job;
    }
    case Action::Remove:
        break;
    }
    return prepare<QKeychain::DeletePasswordJob>(service, key);
}

// Each attempt makes its own job: QtKeychain deletes a job once it finished.
QCoro::Task<JobOutcome> runJob(
    Action action, QString service, QString key, QString value, KeychainStore::Deadlines deadlines)
{
    secretservice::Readiness readiness = secretservice::Readiness::Unknown;
    try {
        readiness = co_await secretservice::prepare(deadlines.job, deadlines.prompt);
    } catch (const TimeoutError &) {
        throw timeout(action, key, service, deadlines.job);
    } catch (const StorageError &e) {
        throw StorageError(QStringLiteral("%1 failed: %2").arg(describe(action, key, service), e.text()), e.reason);
    }
    // The first write into a keyring without a default collection waits while the user makes one.
    const Duration deadline
        = action == Action::Write && readiness == secretservice::Readiness::Creating ? deadlines.prompt : deadlines.job;
    JobOutcome outcome = co_await JobRun(makeJob(action, service, key, value), deadline);
    if (!outcome.timedOut && worthReconnecting(outcome)) {
        secretservice::reconnect();
        outcome = co_await JobRun(makeJob(action, service, key, value), deadline);
    }
    if (outcome.timedOut)
        throw timeout(action, key, service, deadline);
    const bool notFoundIsFine = action != Action::Write && outcome.error == QKeychain::EntryNotFound;
    if (outcome.error != QKeychain::NoError && !notFoundIsFine) {
        QString message = QStringLiteral("%1 failed: %2")
                              .arg(describe(action, key, service), meaning(outcome.error, outcome.errorString));
        if (!outcome.errorString.isEmpty())
            message += QStringLiteral(" (%1)").arg(outcome.errorString);
        throw StorageError(message, reasonOf(outcome.error, outcome.errorString));
    }
    co_return outcome;
}

} // namespace

KeychainStore::KeychainStore(Duration deadline, Duration promptDeadline)
    : m_deadlines { deadline, promptDeadline }
{ }

QCoro::Task<std::optional<QString>> KeychainStore::read(QString service, QString key)
{
    const JobOutcome outcome = co_await runJob(Action::Read, service, key, QString(), m_deadlines);
    if (outcome.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    co_return outcome.text;
}

QCoro::Task<void> KeychainStore::write(QString service, QString key, QString value)
{
    co_await runJob(Action::Write, service, key, value, m_deadlines);
}

QCoro::Task<void> KeychainStore::remove(QString service, QString key)
{
    co_await runJob(Action::Remove, service, key, QString(), m_deadlines);
}

} // namespace ostrelin

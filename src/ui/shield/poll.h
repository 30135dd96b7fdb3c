#pragma once

#include "platform/scheduler.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace ostrelin {

/// A panel's data that refreshes itself: one load at once, one every 5 s and one on every
/// application-wide refresh request. The last good result stays; a failure goes to the page's
/// failure handler (a 401 revokes the page). Loads may overlap: the one that finishes last wins.
/// Closing (or destroying) it stops the timer and the refresh listener; later answers are dropped.
class Poll : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the panel that polls")
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString failureText READ failureText CONSTANT)
public:
    using OnFail = std::function<void(const std::exception_ptr &)>;
    static constexpr Duration Every = 5s;

    ~Poll() override;
    Poll(const Poll &) = delete;
    Poll &operator=(const Poll &) = delete;

    /// A result has arrived (the panel shows it).
    [[nodiscard]] bool ready() const { return m_ready; }
    /// No result, and the last load failed: the panel says so instead of its spinner.
    [[nodiscard]] bool failed() const { return !m_ready && m_error != nullptr; }
    /// The last failure; none after a success.
    [[nodiscard]] std::exception_ptr error() const { return m_error; }
    [[nodiscard]] QString failureText() const;
    [[nodiscard]] bool closed() const { return m_closed; }

    /// One load now (also what pull-to-refresh does).
    Q_INVOKABLE void refresh();
    void close();

Q_SIGNALS:
    /// A result or a failure was kept.
    void changed();

protected:
    Poll(OnFail onFail, Duration every, QObject *parent);
    /// Starts the cycle; the derived constructor calls it once its load is set.
    void start();
    virtual QCoro::Task<void> loadOnce() = 0;
    void succeeded();
    void failedWith(const std::exception_ptr &error);
    [[nodiscard]] OnFail onFail() const { return m_onFail; }

private:
    OnFail m_onFail;
    Duration m_every;
    Timer m_timer;
    QMetaObject::Connection m_refresh;
    std::exception_ptr m_error;
    bool m_ready = false;
    bool m_closed = false;
};

/// A Poll whose load gives a T.
template <typename T> class PollOf final : public Poll
{
public:
    using Load = std::function<QCoro::Task<T>()>;

    PollOf(Load load, OnFail onFail, Duration every = Every, QObject *parent = nullptr)
        : Poll(std::move(onFail), every, parent)
        , m_load(std::move(load))
    {
        start();
    }

    /// The last good result; none until the first success.
    [[nodiscard]] const std::optional<T> &result() const { return m_result; }

private:
    QCoro::Task<void> loadOnce() override
    {
        QPointer<Poll> self(this);
        // Both outlive this poll if it closes while the load runs.
        const Load load = m_load;
        const OnFail fail = onFail();
        try {
            T value = co_await load();
            if (!self || closed())
                co_return;
            m_result = std::move(value);
            succeeded();
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            // The page's handler is guarded on its own: a 401 revokes it even from a closed panel.
            if (fail)
                fail(error);
            if (self && !closed())
                failedWith(error);
        }
    }

    Load m_load;
    std::optional<T> m_result;
};

} // namespace ostrelin

#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace ostrelin {

/// Turns SIGINT and SIGTERM into a call on the event loop, for a process that must end cleanly when
/// it is interrupted (closing its connections, flushing what it printed) instead of dying in the
/// middle of a write. One at a time per process; the default handling comes back when it is gone.
class StopRequest : public QObject
{
    Q_OBJECT
public:
    /// `onStop` runs on the event loop, once per signal received.
    explicit StopRequest(std::function<void()> onStop, QObject *parent = nullptr);
    ~StopRequest() override;
    StopRequest(const StopRequest &) = delete;
    StopRequest &operator=(const StopRequest &) = delete;

    /// False when the signals could not be caught (no socket pair): they then end the process as usual.
    [[nodiscard]] bool armed() const { return m_notifier != nullptr; }

private:
    void drain();

    std::function<void()> m_onStop;
    int m_fds[2] = { -1, -1 };
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace ostrelin

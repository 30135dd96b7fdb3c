#pragma once

#include "platform/scheduler.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>

namespace ostrelin {

/// Receives every failure of a panel's load (the shield screen turns a 401 into its revoked state).
using FailHandler = std::function<void(const std::exception_ptr &)>;
/// Reloads the panel that hosts a card; completes when that load has finished.
using Refresh = std::function<QCoro::Task<void>()>;

/// A panel that loads at once, every `every` and on each application-wide refresh request, and
/// keeps its last good result. Loads may overlap; whichever finishes last wins. Subclasses load in
/// cycle() and apply the result there, after checking that they still exist.
class PollPanel : public QObject
{
    Q_OBJECT
    // Known to QML (and to qmllint) as the base of the panels, never made by a view.
    QML_ANONYMOUS
    /// A load has succeeded: the panel shows its last good result.
    Q_PROPERTY(bool loaded READ loaded NOTIFY pollChanged)
    /// No result yet and the last load failed.
    Q_PROPERTY(bool failed READ failed NOTIFY pollChanged)
    Q_PROPERTY(QString failText READ failText CONSTANT)
public:
    static constexpr Duration Every = 5s;

    explicit PollPanel(QObject *parent = nullptr);
    ~PollPanel() override;

    [[nodiscard]] bool loaded() const { return m_loaded; }
    [[nodiscard]] bool failed() const { return !m_loaded && m_error; }
    [[nodiscard]] QString failText() const;
    [[nodiscard]] bool started() const { return m_started; }

    /// One load now (also the pull-to-refresh action).
    Q_INVOKABLE void refresh();
    /// One load now, awaited: the refresh callback the panel's cards receive.
    [[nodiscard]] QCoro::Task<void> reload();
    /// The panel's refresh as a callback that does nothing once the panel is gone.
    [[nodiscard]] Refresh refresher();

Q_SIGNALS:
    void pollChanged();

protected:
    /// Starts polling: a first load, the timer and the refresh requests. Once only.
    void startPolling(FailHandler onFail);
    /// One load; throws on failure. Must check that the panel still exists after each wait.
    [[nodiscard]] virtual QCoro::Task<void> cycle() = 0;

private:
    FailHandler m_onFail;
    bool m_started = false;
    bool m_loaded = false;
    bool m_error = false;
    Timer m_timer;
    QMetaObject::Connection m_refresh;
};

} // namespace ostrelin

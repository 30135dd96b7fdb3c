#include "ui/common/poll_panel.h"

#include "common/app_events.h"
#include "platform/dev_log.h"

#include <QPointer>

namespace ostrelin {

PollPanel::PollPanel(QObject *parent)
    : QObject(parent)
{ }

PollPanel::~PollPanel()
{
    disconnect(m_refresh);
    m_timer.cancel();
}

QString PollPanel::failText() const
{
    return QStringLiteral("Le bouclier ne répond pas.");
}

void PollPanel::startPolling(FailHandler onFail)
{
    if (m_started)
        return;
    m_started = true;
    m_onFail = std::move(onFail);
    QPointer<PollPanel> self(this);
    m_timer = Scheduler::instance().periodic(Every, [self] {
        if (self)
            self->refresh();
    });
    m_refresh = connect(&AppEvents::instance(), &AppEvents::refreshNowChanged, this, &PollPanel::refresh);
    refresh();
}

void PollPanel::refresh()
{
    [](QCoro::Task<void> load) -> QCoro::Task<void> {
        try {
            co_await std::move(load);
        } catch (...) {
            devlog::failure(QStringLiteral("panel load: "), std::current_exception());
        }
    }(reload());
}

QCoro::Task<void> PollPanel::reload()
{
    QPointer<PollPanel> self(this);
    const FailHandler onFail = m_onFail;
    try {
        co_await cycle();
        if (!self)
            co_return;
        const bool changed = !self->m_loaded || self->m_error;
        self->m_loaded = true;
        self->m_error = false;
        if (changed)
            Q_EMIT self->pollChanged();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (onFail)
            onFail(error);
        if (!self)
            co_return;
        if (!self->m_error) {
            self->m_error = true;
            Q_EMIT self->pollChanged();
        }
    }
}

Refresh PollPanel::refresher()
{
    return [self = QPointer<PollPanel>(this)]() -> QCoro::Task<void> {
        if (self)
            return self->reload();
        return []() -> QCoro::Task<void> { co_return; }();
    };
}

} // namespace ostrelin

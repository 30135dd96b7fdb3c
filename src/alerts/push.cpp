#include "alerts/push.h"

#include "alerts/alert_ledger.h"
#include "alerts/desktop.h"
#include "alerts/home_widgets.h"
#include "alerts/snooze.h"
#include "common/app_events.h"
#include "platform/app_lifecycle.h"
#include "platform/dev_log.h"
#include "platform/local_notifications.h"
#include "platform/method_channel.h"
#include "platform/scheduler.h"
#include "shield/api.h"

#include <QCoreApplication>
#include <QPointer>

#include <coroutine>

namespace ostrelin {

using notifications::Payload;

namespace {

QString pushTokenKey(const QString &id)
{
    return QStringLiteral("pushtok:") + id;
}

// The executable's answer to "token", or the end of its time limit, whichever comes first.
struct TokenWait
{
    bool settled = false;
    bool timedOut = false;
    std::optional<QString> token;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    Timer limit;

    void settle()
    {
        if (settled)
            return;
        settled = true;
        {
            auto done = std::move(limit);
        }
        if (auto h = std::exchange(waiter, {})) {
            // Resumed from the event loop, never from inside the channel's or the timer's code.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        }
    }
};

// Constructed, never brace-initialised inside co_await.
class TokenAwaiter
{
public:
    explicit TokenAwaiter(std::shared_ptr<TokenWait> wait)
        : m_wait(std::move(wait))
    { }
    TokenAwaiter(TokenAwaiter &&) noexcept = default;
    TokenAwaiter(const TokenAwaiter &) = delete;

    bool await_ready() const noexcept { return m_wait->settled; }
    void await_suspend(std::coroutine_handle<> h) { m_wait->waiter = h; }
    void await_resume() const noexcept { }

private:
    std::shared_ptr<TokenWait> m_wait;
};

// Keeps running after a time-out; its late answer is then dropped.
QCoro::Task<void> askToken(std::shared_ptr<TokenWait> wait)
{
    const std::shared_ptr<MethodChannel> channel = MethodChannel::get(Push::ChannelName);
    try {
        std::optional<QString> answer = co_await channel->invoke(MethodChannel::Side::App, QStringLiteral("token"));
        if (!wait->settled)
            wait->token = std::move(answer);
    } catch (...) {
        if (!wait->settled)
            wait->error = std::current_exception();
    }
    wait->settle();
}

QCoro::Task<void> answerMessage(
    std::optional<QString> sealed, QPointer<Pairings> pairings, Push::AlertHandler onAlert, MethodReply reply)
{
    bool shown = false;
    if (pairings)
        shown = co_await Push::onForegroundMessage(std::move(sealed), *pairings, std::move(onAlert), false);
    reply.success(shown ? QStringLiteral("true") : QStringLiteral("false"));
}

bool alertInApp(const Push::AlertHandler &onAlert, const Shield &shield, const Payload &payload)
{
    if (!onAlert)
        return false;
    try {
        return onAlert(shield, payload);
    } catch (...) {
        devlog::failure(QStringLiteral("in-app alert not shown: "), std::current_exception());
        return false;
    }
}

} // namespace

Push::Push(Pairings &pairings, QObject *parent)
    : QObject(parent)
    , m_pairings(pairings)
{ }

Push::~Push()
{
    reset();
}

bool Push::appInForeground()
{
    return AppLifecycle::inForeground();
}

void Push::reset()
{
    if (auto watch = std::exchange(m_activeWatch, nullptr))
        watch->stop();
    m_pushToken.reset();
    m_macPushActive = false;
    AlertSnooze::instance().lift();
    if (auto channel = MethodChannel::find(ChannelName))
        channel->setHandler(MethodChannel::Side::App, {});
}

QCoro::Task<void> Push::init(Links &links, AlertHandler onAlert, OpenHandler onOpen)
{
    QPointer<Push> self(this);
    try {
        AlertLedger &ledger = AlertLedger::instance();
        if (!ledger.history())
            ledger.attach(std::make_unique<AlertHistory>(AlertHistory::defaultPath(), Scheduler::instance().now()));
        // A click on a notification opens the alert it told: the history keeps that it was opened.
        OpenHandler opening;
        if (onOpen) {
            opening = [onOpen](const QString &id) {
                AlertLedger::instance().markOpened(id);
                onOpen(id);
            };
        }
        co_await _initLocalOnly(opening);
        if (self && applePush())
            co_await self->_initMacPush(onAlert);
        if (self && self->pushToken())
            co_await self->syncTokens();
        if (self && self->localAlerts())
            co_await self->startWatch(links, onAlert);
    } catch (...) {
        devlog::failure(QStringLiteral("push start-up: "), std::current_exception());
    }
}

QCoro::Task<void> Push::_initLocalOnly(OpenHandler onOpen)
{
    try {
        co_await notifications::_ensureLocal(onOpen);
        const std::optional<QString> launched = LocalNotifications::instance().launchPayload();
        if (launched && !launched->isEmpty() && onOpen) {
            // After the current start-up step, once the root can take a new page.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [onOpen, id = *launched] { onOpen(id); }, Qt::QueuedConnection);
        }
    } catch (...) {
        devlog::failure(QStringLiteral("local notifications unavailable: "), std::current_exception());
    }
}

QCoro::Task<void> Push::_initMacPush(AlertHandler onAlert)
{
    QPointer<Push> self(this);
    const std::shared_ptr<MethodChannel> channel = MethodChannel::get(ChannelName);
    channel->setHandler(MethodChannel::Side::App,
        [list = QPointer<Pairings>(&m_pairings), onAlert](
            const QString &method, const std::optional<QString> &argument, MethodReply reply) {
            if (method == QLatin1String("message")) {
                answerMessage(argument, list, onAlert, std::move(reply));
                return;
            }
            reply.success(std::nullopt);
        });

    auto wait = std::make_shared<TokenWait>();
    std::weak_ptr<TokenWait> weak = wait;
    wait->limit = Scheduler::instance().singleShot(TokenLimit, [weak] {
        if (auto w = weak.lock()) {
            w->timedOut = true;
            w->settle();
        }
    });
    askToken(wait);
    co_await TokenAwaiter(wait);
    if (!self)
        co_return;

    if (wait->timedOut) {
        devlog::write(QStringLiteral("no Apple push token: no answer within %1 s")
                          .arg(std::chrono::duration_cast<std::chrono::seconds>(TokenLimit).count()));
    } else if (wait->error) {
        devlog::failure(QStringLiteral("no Apple push token: "), wait->error);
    } else if (wait->token && !wait->token->isEmpty()) {
        m_pushToken = wait->token;
        m_macPushActive = true;
    }
}

QCoro::Task<void> Push::syncTokens()
{
    const std::optional<QString> token = pushToken();
    if (!token)
        co_return;
    Pairings &pairings = m_pairings;
    QList<Shield> entries;
    try {
        auto reading = pairings.all();
        entries = co_await std::move(reading);
    } catch (...) {
        devlog::failure(QStringLiteral("push token not sent to any entry: "), std::current_exception());
        co_return;
    }
    const SecureKeyValue storage;
    for (const Shield &entry : entries) {
        // The demo sentinel gets the in-process demo client from the factory.
        ShieldApi api(entry.url, entry.key, pairings.clients());
        try {
            co_await api.registerPushToken(*token);
            co_await storage.write(pushTokenKey(entry.id), *token);
        } catch (...) {
            devlog::failure(QStringLiteral("push token not sent to ") + entry.label() + QStringLiteral(": "),
                std::current_exception());
        }
        api.close();
    }
}

QCoro::Task<void> Push::startWatch(Links &links, AlertHandler onAlert)
{
    if (auto previous = std::exchange(m_activeWatch, nullptr))
        previous->stop();
    const std::shared_ptr<DesktopWatch> watch
        = DesktopWatch::create(links, [onAlert](const Shield &shield, const Payload &payload) {
              // deliverLocal logs its own failures; nothing waits for it.
              auto delivery = Push::deliverLocal(shield, payload, onAlert);
          });
    m_activeWatch = watch;
    co_await watch->start();
}

QCoro::Task<void> Push::deliverLocal(Shield shield, Payload payload, AlertHandler onAlert)
{
    AlertSnooze &snooze = AlertSnooze::instance();
    snooze.countAlert();
    bool shown = false;
    // A paused alert still goes to the window's banner, in front or not: it is held from the
    // system's notifications only.
    if (appInForeground() || snooze.active())
        shown = alertInApp(onAlert, shield, payload);
    if (shown)
        AlertLedger::instance().recordShown(shield.id, shield.label(), payload);
    if (!shown && snooze.active()) {
        devlog::write(QStringLiteral("notification held by the alert pause for ") + shield.id);
        AlertLedger::instance().record(AlertLedger::held(Scheduler::instance().now(), shield.id, shield.label(),
            AlertLedger::subjectOf(payload), payload, HeldReason::Snoozed, AlertLedger::snoozeWords()));
    } else if (!shown) {
        try {
            co_await notifications::showMessage(shield, payload);
            AlertLedger::instance().recordShown(shield.id, shield.label(), payload);
        } catch (...) {
            devlog::failure(QStringLiteral("notification not shown: "), std::current_exception());
        }
    }
    requestRefresh();
}

QCoro::Task<bool> Push::onForegroundMessage(
    std::optional<QString> sealed, Pairings &pairings, AlertHandler onAlert, bool notify)
{
    bool shown = false;
    try {
        if (appInForeground()) {
            std::optional<notifications::Unsealed> opened = co_await notifications::unseal(sealed, pairings);
            if (opened)
                shown = alertInApp(onAlert, opened->shield, opened->payload);
            if (shown)
                AlertLedger::instance().recordShown(opened->shield.id, opened->shield.label(), opened->payload);
        }
        if (!shown && notify)
            shown = co_await notifications::showSealed(sealed, pairings);
    } catch (...) {
        devlog::failure(QStringLiteral("push message not shown: "), std::current_exception());
    }
    requestRefresh();
    try {
        co_await refreshHomeSummary();
    } catch (...) { }
    co_return shown;
}

} // namespace ostrelin

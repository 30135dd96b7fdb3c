#include "ui/common/banner.h"

#include "common/lang.h"
#include "platform/plain_text.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <vector>

namespace ostrelin {

namespace {

int g_sequence = 0;

// Every banner's own close timer stays alive until it fired; a stale one finds a newer sequence
// number and does nothing. Never destroyed: cancelling Qt timers after the application ended is unsafe.
std::vector<Timer> &closeTimers()
{
    static auto *timers = new std::vector<Timer>;
    return *timers;
}

/// Hides the banner numbered `n` if it is still the one shown and the area still exists; once only,
/// so the timer of a banner the user already opened does nothing.
/// A QObject host is watched through a QPointer, so a timer that outlives it does nothing.
class CloseStep
{
public:
    CloseStep(UiHost &area, int n)
        : m_area(&area)
        , m_watch(dynamic_cast<QObject *>(&area))
        , m_watched(m_watch != nullptr)
        , m_n(n)
    { }
    void operator()() const
    {
        if (*m_done || (m_watched && !m_watch))
            return;
        if (g_sequence == m_n && m_area->mounted()) {
            *m_done = true;
            m_area->hideBanner();
        }
    }

private:
    UiHost *m_area;
    QPointer<QObject> m_watch;
    bool m_watched;
    int m_n;
    std::shared_ptr<bool> m_done = std::make_shared<bool>(false);
};

} // namespace

int inAppBannerSequence()
{
    return g_sequence;
}

void showInAppBanner(UiHost &area, const QString &title, const QString &body, QRgb levelColour,
    std::function<void()> open, QRgb sourceColour)
{
    const int n = ++g_sequence;
    const CloseStep close(area, n);

    BannerContent content;
    // Whatever produced them, the texts may carry a server's words.
    content.title = plaintext::shown(title);
    content.body = plaintext::shown(body);
    content.levelColor = levelColour;
    content.sourceColor = sourceColour;
    if (open) {
        content.openLabel = lang::tr(QStringLiteral("Voir"), QStringLiteral("View"));
        content.onOpen = [close, open = std::move(open)] {
            close();
            open();
        };
    }
    // showBanner replaces the banner on screen without animation.
    area.showBanner(std::move(content));

    auto &timers = closeTimers();
    timers.erase(
        std::remove_if(timers.begin(), timers.end(), [](const Timer &t) { return !t.active(); }), timers.end());
    timers.push_back(Scheduler::instance().singleShot(InAppBannerLifetime, close));
}

} // namespace ostrelin

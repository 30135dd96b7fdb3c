#include "scripted_ui_host.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>

namespace ostrelin::testing {

namespace {

// Resumes the awaiting coroutine from the event loop, as a dialog's answer would arrive.
class NextTurn
{
public:
    NextTurn() = default;
    NextTurn(NextTurn &&) noexcept = default;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }
};

class PageClosed
{
public:
    explicit PageClosed(std::shared_ptr<ScriptedUiHost::OpenPage::Closing> closing)
        : m_closing(std::move(closing))
    { }
    PageClosed(PageClosed &&) noexcept = default;
    bool await_ready() const noexcept { return m_closing->closed; }
    void await_suspend(std::coroutine_handle<> h) const { m_closing->waiter = h; }
    void await_resume() const noexcept { }

private:
    std::shared_ptr<ScriptedUiHost::OpenPage::Closing> m_closing;
};

template <typename T> std::optional<T> take(std::deque<T> &answers, const char *dialog, const QString &title)
{
    if (answers.empty()) {
        ADD_FAILURE() << "no answer queued for " << dialog << " \"" << title.toStdString() << "\"";
        return std::nullopt;
    }
    T answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

class RecordingProgress final : public ProgressHandle
{
public:
    explicit RecordingProgress(std::shared_ptr<ScriptedUiHost::Progress> record)
        : m_record(std::move(record))
    { }
    ~RecordingProgress() override { m_record->open = false; }
    void setText(const QString &text) override { m_record->texts.append(text); }

private:
    std::shared_ptr<ScriptedUiHost::Progress> m_record;
};

} // namespace

ScriptedUiHost::~ScriptedUiHost()
{
    const size_t left = m_confirmAnswers.size() + m_textAnswers.size() + m_choiceAnswers.size() + m_timeAnswers.size()
        + m_dateAnswers.size() + m_choiceTextAnswers.size() + m_saveAnswers.size();
    if (left > 0)
        ADD_FAILURE() << left << " scripted dialog answer(s) never asked for";
}

void ScriptedUiHost::clearAnswers()
{
    m_confirmAnswers.clear();
    m_textAnswers.clear();
    m_choiceAnswers.clear();
    m_choiceTextAnswers.clear();
    m_saveAnswers.clear();
    m_timeAnswers.clear();
    m_dateAnswers.clear();
}

// Each dialog takes its answer before suspending and never touches the host afterwards,
// so a test may destroy the host while a dialog's answer is on its way.
QCoro::Task<bool> ScriptedUiHost::confirm(ConfirmRequest request)
{
    m_confirms.append(request);
    const std::optional<bool> answer = take(m_confirmAnswers, "confirm", request.title);
    co_await NextTurn();
    co_return answer.value_or(false);
}

QCoro::Task<void> ScriptedUiHost::showInfo(InfoRequest request)
{
    m_infos.append(request);
    if (m_pressCopy && !request.copyLabel.isEmpty()) {
        m_copied.append(request.copyText);
        if (!request.copiedText.isEmpty())
            m_snacks.append(request.copiedText);
    }
    co_await NextTurn();
}

QCoro::Task<std::optional<QString>> ScriptedUiHost::askText(TextRequest request)
{
    m_textRequests.append(request);
    const auto answer = take(m_textAnswers, "askText", request.title);
    co_await NextTurn();
    co_return answer.value_or(std::nullopt);
}

QCoro::Task<std::optional<QString>> ScriptedUiHost::chooseSaveFile(QString proposedName, QString)
{
    m_saveRequests.append(proposedName);
    const auto answer = take(m_saveAnswers, "chooseSaveFile", proposedName);
    co_await NextTurn();
    co_return answer.value_or(std::nullopt);
}

QCoro::Task<std::optional<ChoiceText>> ScriptedUiHost::askChoiceText(ChoiceTextRequest request)
{
    m_choiceTextRequests.append(request);
    const auto answer = take(m_choiceTextAnswers, "askChoiceText", request.title);
    co_await NextTurn();
    co_return answer.value_or(std::nullopt);
}

QCoro::Task<std::optional<int>> ScriptedUiHost::choose(ChoiceRequest request)
{
    m_choiceRequests.append(request);
    const auto answer = take(m_choiceAnswers, "choose", request.title);
    co_await NextTurn();
    co_return answer.value_or(std::nullopt);
}

QCoro::Task<std::optional<QTime>> ScriptedUiHost::pickTime(QString title, QTime initial)
{
    m_timeRequests.append(TimeRequest { title, initial });
    const auto answer = take(m_timeAnswers, "pickTime", title);
    co_await NextTurn();
    co_return answer.value_or(std::nullopt);
}

QCoro::Task<std::optional<QDate>> ScriptedUiHost::pickDate(QString title, QDate initial, QDate first, QDate last)
{
    m_dateRequests.append(DateRequest { title, initial, first, last });
    const auto answer = take(m_dateAnswers, "pickDate", title);
    co_await NextTurn();
    co_return answer.value_or(std::nullopt);
}

void ScriptedUiHost::showBanner(BannerContent content)
{
    m_banners.append(std::move(content));
    m_bannerShown = true;
}

void ScriptedUiHost::hideBanner()
{
    m_bannerShown = false;
    ++m_bannerHides;
}

std::unique_ptr<ProgressHandle> ScriptedUiHost::showProgress(const QString &text)
{
    auto record = std::make_shared<Progress>();
    record->texts.append(text);
    m_progress.append(record);
    return std::make_unique<RecordingProgress>(record);
}

QCoro::Task<void> ScriptedUiHost::push(Page page)
{
    m_pushedViews.append(page.view);
    OpenPage open;
    open.view = page.view;
    open.controller = std::move(page.controller);
    auto closing = open.closing;
    m_pages.push_back(std::move(open));
    co_await PageClosed(std::move(closing));
}

void ScriptedUiHost::closePage(const QObject *controller)
{
    ++m_closeRequests;
    std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive, controller] {
            if (alive.expired())
                return;
            const auto open = std::find_if(m_pages.begin(), m_pages.end(),
                [controller](const OpenPage &page) { return page.controller.get() == controller; });
            if (open == m_pages.end())
                return;
            for (auto left = std::distance(open, m_pages.end()); left > 0; --left)
                closeTop();
        },
        Qt::QueuedConnection);
}

void ScriptedUiHost::closeTop()
{
    if (m_pages.empty()) {
        ADD_FAILURE() << "closeTop() with no page open";
        return;
    }
    OpenPage page = std::move(m_pages.back());
    m_pages.pop_back();
    page.closing->closed = true;
    if (auto h = std::exchange(page.closing->waiter, {}))
        h.resume();
    // `page` (and its controller) goes only now, after the pusher has seen the page close.
}

} // namespace ostrelin::testing

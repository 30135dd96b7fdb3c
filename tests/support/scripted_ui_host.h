#pragma once

#include "platform/ui_host.h"

#include <QList>
#include <QStringList>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

namespace ostrelin::testing {

/// A UiHost that answers as a scripted user would. Tests queue the answers of the dialogs they
/// expect (one queue per dialog kind, answered first in, first out); a dialog asked with no answer
/// queued fails the test and is answered as dismissed. Dialog answers arrive on a later turn of the
/// event loop, as a user's would, so the asking screen may be gone by then. Every request, snack,
/// banner, progress and pushed page is recorded. Answers still queued when the host is destroyed
/// fail the test too (the flow never asked what the test expected).
class ScriptedUiHost final : public UiHost
{
public:
    /// A page pushed on the stack; it stays open until closeTop().
    struct OpenPage
    {
        QString view;
        std::unique_ptr<QObject> controller;
        struct Closing
        {
            bool closed = false;
            std::coroutine_handle<> waiter;
        };
        std::shared_ptr<Closing> closing = std::make_shared<Closing>();
    };

    /// One progress indicator: every text it showed, and whether it is still shown.
    struct Progress
    {
        QStringList texts;
        bool open = true;
    };

    struct TimeRequest
    {
        QString title;
        QTime initial;
    };
    struct DateRequest
    {
        QString title;
        QDate initial;
        QDate first;
        QDate last;
    };

    ScriptedUiHost() = default;
    ~ScriptedUiHost() override;
    ScriptedUiHost(const ScriptedUiHost &) = delete;
    ScriptedUiHost &operator=(const ScriptedUiHost &) = delete;

    // Scripted answers.
    void answerConfirm(bool yes) { m_confirmAnswers.push_back(yes); }
    /// None cancels the text dialog.
    void answerText(std::optional<QString> text) { m_textAnswers.push_back(std::move(text)); }
    /// None dismisses the list.
    void answerChoice(std::optional<int> index) { m_choiceAnswers.push_back(index); }
    /// None cancels the save dialog.
    void answerSaveFile(std::optional<QString> path) { m_saveAnswers.push_back(std::move(path)); }
    /// None cancels the dialog.
    void answerChoiceText(std::optional<ChoiceText> answer) { m_choiceTextAnswers.push_back(std::move(answer)); }
    void answerTime(std::optional<QTime> time) { m_timeAnswers.push_back(time); }
    void answerDate(std::optional<QDate> date) { m_dateAnswers.push_back(date); }
    /// Forgets answers that a test deliberately leaves unused.
    void clearAnswers();
    void setMounted(bool mounted) { m_mounted = mounted; }

    // What the screens asked and showed, in order.
    [[nodiscard]] const QList<ConfirmRequest> &confirms() const { return m_confirms; }
    [[nodiscard]] const QList<TextRequest> &textRequests() const { return m_textRequests; }
    [[nodiscard]] const QList<ChoiceRequest> &choiceRequests() const { return m_choiceRequests; }
    [[nodiscard]] const QList<ChoiceTextRequest> &choiceTextRequests() const { return m_choiceTextRequests; }
    /// The names proposed by save dialogs.
    [[nodiscard]] const QStringList &saveRequests() const { return m_saveRequests; }
    [[nodiscard]] const QList<TimeRequest> &timeRequests() const { return m_timeRequests; }
    [[nodiscard]] const QList<DateRequest> &dateRequests() const { return m_dateRequests; }
    [[nodiscard]] const QStringList &snacks() const { return m_snacks; }
    /// Every information dialog shown; each closes on the next turn of the loop, its copy button
    /// pressed first when pressCopy() was asked.
    [[nodiscard]] const QList<InfoRequest> &infos() const { return m_infos; }
    /// The next information dialogs with a copy button have it pressed before they close.
    void pressCopy(bool press) { m_pressCopy = press; }
    /// What the copy buttons pressed so far put on the clipboard.
    [[nodiscard]] const QStringList &copied() const { return m_copied; }
    /// Every banner shown, oldest first.
    [[nodiscard]] const QList<BannerContent> &banners() const { return m_banners; }
    /// The banner on screen now, if any.
    [[nodiscard]] const BannerContent *currentBanner() const { return m_bannerShown ? &m_banners.last() : nullptr; }
    [[nodiscard]] int bannerHides() const { return m_bannerHides; }
    [[nodiscard]] const QList<std::shared_ptr<Progress>> &progress() const { return m_progress; }
    /// The views of every page ever pushed, in order.
    [[nodiscard]] const QStringList &pushedViews() const { return m_pushedViews; }
    /// The pages open now, bottom first.
    [[nodiscard]] const std::deque<OpenPage> &openPages() const { return m_pages; }
    /// The topmost open page's controller cast to T, or null.
    template <typename T> [[nodiscard]] T *topController() const
    {
        return m_pages.empty() ? nullptr : qobject_cast<T *>(m_pages.back().controller.get());
    }
    /// Closes the topmost page: its push() completes at once, then its controller is destroyed.
    /// Fails the test when no page is open.
    void closeTop();

    // UiHost
    [[nodiscard]] bool mounted() const override { return m_mounted; }
    [[nodiscard]] QCoro::Task<bool> confirm(ConfirmRequest request) override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> askText(TextRequest request) override;
    [[nodiscard]] QCoro::Task<std::optional<ChoiceText>> askChoiceText(ChoiceTextRequest request) override;
    [[nodiscard]] QCoro::Task<std::optional<int>> choose(ChoiceRequest request) override;
    [[nodiscard]] QCoro::Task<std::optional<QTime>> pickTime(QString title, QTime initial) override;
    [[nodiscard]] QCoro::Task<std::optional<QDate>> pickDate(
        QString title, QDate initial, QDate first, QDate last) override;
    [[nodiscard]] QCoro::Task<void> showInfo(InfoRequest request) override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> chooseSaveFile(QString proposedName, QString mimeType) override;
    void snack(const QString &text) override { m_snacks.append(text); }
    void showBanner(BannerContent content) override;
    void hideBanner() override;
    [[nodiscard]] std::unique_ptr<ProgressHandle> showProgress(const QString &text) override;
    [[nodiscard]] QCoro::Task<void> push(Page page) override;
    /// Closes the page and those above it from the event loop, as the window's stack would.
    void closePage(const QObject *controller) override;
    /// How many times a controller asked for its page to close (open or not).
    [[nodiscard]] int closeRequests() const { return m_closeRequests; }

private:
    bool m_mounted = true;
    std::deque<bool> m_confirmAnswers;
    std::deque<std::optional<QString>> m_textAnswers;
    std::deque<std::optional<int>> m_choiceAnswers;
    std::deque<std::optional<ChoiceText>> m_choiceTextAnswers;
    std::deque<std::optional<QString>> m_saveAnswers;
    std::deque<std::optional<QTime>> m_timeAnswers;
    std::deque<std::optional<QDate>> m_dateAnswers;

    QList<ConfirmRequest> m_confirms;
    QList<TextRequest> m_textRequests;
    QList<ChoiceRequest> m_choiceRequests;
    QList<ChoiceTextRequest> m_choiceTextRequests;
    QStringList m_saveRequests;
    QList<TimeRequest> m_timeRequests;
    QList<DateRequest> m_dateRequests;
    QStringList m_snacks;
    QList<InfoRequest> m_infos;
    bool m_pressCopy = false;
    QStringList m_copied;
    QList<BannerContent> m_banners;
    bool m_bannerShown = false;
    int m_bannerHides = 0;
    QList<std::shared_ptr<Progress>> m_progress;
    QStringList m_pushedViews;
    std::deque<OpenPage> m_pages;
    int m_closeRequests = 0;
    /// Dropped with the host, so a close still queued then does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace ostrelin::testing

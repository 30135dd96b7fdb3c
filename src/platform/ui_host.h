#pragma once

#include "platform/scheduler.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QObject>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <memory>
#include <optional>

namespace ostrelin {

struct ConfirmRequest
{
    QString title;
    QString text;
    QString confirmLabel;
    QString cancelLabel;
    /// The confirming action removes or revokes something (shown in red).
    bool destructive = false;
};

struct TextRequest
{
    QString title;
    QString label;
    QString initial;
    QString placeholder;
    QString confirmLabel;
    QString cancelLabel;
    bool multiline = false;
};

/// A text dialog with a row of exclusive choices above its one field; the field's hint is the
/// chosen entry's placeholder, and follows the choice at once.
struct ChoiceTextRequest
{
    QString title;
    QStringList choices;
    /// One hint per choice.
    QStringList placeholders;
    int current = 0;
    QString confirmLabel;
    QString cancelLabel;
};

/// The answer of a confirmed ChoiceTextRequest: the chosen entry and the text, as typed.
struct ChoiceText
{
    int choice = 0;
    QString text;
};

struct ChoiceRequest
{
    QString title;
    QStringList options;
    int current = -1;
    /// A line icon per option, by name ("block", "lock-open"); none when empty.
    QStringList icons = {};
    /// Options whose icon is drawn in red (an action that blocks or removes).
    QList<bool> red = {};
    /// An action sheet: the title names what the actions apply to (monospaced), a pick acts at once,
    /// and there is no confirming button.
    bool sheet = false;
};

/// One paragraph of an information dialog.
struct InfoBlock
{
    enum class Style { Body, Strong, Code, Small };
    InfoBlock() = default;
    InfoBlock(QString text, Style style = Style::Body, bool selectable = false)
        : text(std::move(text))
        , style(style)
        , selectable(selectable)
    { }
    QString text;
    Style style = Style::Body;
    /// The user can select and copy it (a key, a request to send).
    bool selectable = false;
};

/// A dialog that tells something and closes with one button; optionally with a copy button that
/// puts `copyText` on the clipboard and says `copiedText` in a snack bar, the dialog staying open.
struct InfoRequest
{
    QString title;
    QList<InfoBlock> blocks;
    QString okLabel;
    QString copyLabel;
    QString copyText;
    QString copiedText;
};

/// The content of the in-app banner area.
struct BannerContent
{
    QString title;
    QString body;
    QRgb levelColor = 0;
    QRgb sourceColor = 0;
    QString openLabel;
    std::function<void()> onOpen;
};

/// A screen pushed on the navigation stack: the QML view to load and the controller it binds to.
/// It has a constructor on purpose: GCC 12 mishandles braced aggregates inside co_await.
struct Page
{
    Page() = default;
    Page(QString view, std::unique_ptr<QObject> controller)
        : view(std::move(view))
        , controller(std::move(controller))
    { }
    QString view;
    std::unique_ptr<QObject> controller;
};

/// Shown while long work runs; destroying the handle closes it.
class ProgressHandle
{
public:
    virtual ~ProgressHandle() = default;
    virtual void setText(const QString &text) = 0;
};

/// How controllers reach dialogs, snack bars, the banner area, pickers and navigation.
/// The QML root implements it; tests use a scripted double that answers as a user would.
class UiHost
{
public:
    virtual ~UiHost() = default;

    /// True while the window's root (navigation stack and banner area) exists.
    [[nodiscard]] virtual bool mounted() const = 0;

    /// A yes/no dialog; false when dismissed.
    [[nodiscard]] virtual QCoro::Task<bool> confirm(ConfirmRequest request) = 0;
    /// A text dialog; none when cancelled.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> askText(TextRequest request) = 0;
    /// A row of choices and a text field; none when cancelled.
    [[nodiscard]] virtual QCoro::Task<std::optional<ChoiceText>> askChoiceText(ChoiceTextRequest request) = 0;
    /// A list of options; the index chosen, none when dismissed.
    [[nodiscard]] virtual QCoro::Task<std::optional<int>> choose(ChoiceRequest request) = 0;
    [[nodiscard]] virtual QCoro::Task<std::optional<QTime>> pickTime(QString title, QTime initial) = 0;
    [[nodiscard]] virtual QCoro::Task<std::optional<QDate>> pickDate(
        QString title, QDate initial, QDate first, QDate last)
        = 0;

    /// An information dialog; completes when it is closed. Hosts without one of their own show
    /// its paragraphs in a yes/no dialog.
    [[nodiscard]] virtual QCoro::Task<void> showInfo(InfoRequest request)
    {
        ConfirmRequest c;
        c.title = request.title;
        QStringList parts;
        for (const InfoBlock &b : request.blocks)
            parts.append(b.text);
        c.text = parts.join(QStringLiteral("\n\n"));
        c.confirmLabel = request.okLabel;
        co_await confirm(c);
    }
    /// Where to save a file: a save dialog proposing `proposedName`; the chosen local path, none
    /// when cancelled.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> chooseSaveFile(QString proposedName, QString mimeType)
        = 0;

    /// A transient message at the bottom of the window.
    virtual void snack(const QString &text) = 0;
    /// Replaces what the banner area shows; hideBanner() empties it.
    virtual void showBanner(BannerContent content) = 0;
    virtual void hideBanner() = 0;
    [[nodiscard]] virtual std::unique_ptr<ProgressHandle> showProgress(const QString &text) = 0;

    /// Pushes a page on the navigation stack; completes when the page closes.
    [[nodiscard]] virtual QCoro::Task<void> push(Page page) = 0;
    /// Closes the open page whose controller is `controller`, and every page above it, on a later
    /// turn of the event loop (the controller may be the caller). Nothing when no open page has it.
    virtual void closePage(const QObject *controller) = 0;
};

} // namespace ostrelin

#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ostrelin {

namespace {
Clipboard *installed = nullptr;
} // namespace

Clipboard &Clipboard::instance()
{
    static SystemClipboard system;
    return installed ? *installed : system;
}

void Clipboard::setInstance(Clipboard *clipboard)
{
    installed = clipboard;
}

// Without a GUI application (a command-line run) there is no clipboard: it reads as empty.
QString SystemClipboard::text() const
{
    const QClipboard *board = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    return board ? board->text() : QString();
}

void SystemClipboard::setText(const QString &text)
{
    if (QClipboard *board = qGuiApp ? QGuiApplication::clipboard() : nullptr)
        board->setText(text);
}

QImage SystemClipboard::image() const
{
    const QClipboard *board = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    return board ? board->image() : QImage();
}

} // namespace ostrelin

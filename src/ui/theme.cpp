#include "theme.h"

#include "lang.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>

namespace ostrelin {

ThemeColors ThemeColors::light()
{
    return {0xFFF3F2EE, 0xFFE9E7E1, 0xFFFBFAF7, 0xFF0B0B0B, 0xFF3A3A37, 0xFF6B6A65, 0xFFDAD9D4, 0xFFE8400C, 0xFFE5484D};
}

ThemeColors ThemeColors::dark()
{
    return {0xFF0B0B0B, 0xFF151514, 0xFF121211, 0xFFF1F0EB, 0xFFC9C8C2, 0xFF8F8E88, 0xFF2A2A28, 0xFFFF5A24, 0xFFE5484D};
}

Theme::Theme(QObject *parent)
    : QObject(parent)
{
    const QStringList families = QFontDatabase::families();
    m_sans = families.contains(QStringLiteral("InterTight")) ? QStringLiteral("InterTight") : QStringLiteral("Inter");
    followSystem();
    if (qApp)
        qApp->installEventFilter(this);
}

Theme &Theme::instance()
{
    static Theme *theme = new Theme(qApp);
    return *theme;
}

Theme *Theme::create(QQmlEngine *, QJSEngine *)
{
    Theme *t = &instance();
    // The engine must not delete the application's one instance.
    QJSEngine::setObjectOwnership(t, QJSEngine::CppOwnership);
    return t;
}

void Theme::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    m_colors = dark ? ThemeColors::dark() : ThemeColors::light();
    Q_EMIT changed();
}

void Theme::followSystem()
{
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    setDark(window.lightness() < 128);
}

bool Theme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        followSystem();
    return QObject::eventFilter(watched, event);
}

QColor Theme::red() const { return QColor::fromRgba(Qel::Red); }
QColor Theme::amber() const { return QColor::fromRgba(Qel::Amber); }
QColor Theme::violet() const { return QColor::fromRgba(Qel::Violet); }
QColor Theme::green() const { return QColor::fromRgba(Qel::Green); }
QColor Theme::blue() const { return QColor::fromRgba(Qel::Blue); }
QColor Theme::orange() const { return QColor::fromRgba(Qel::Orange); }
QColor Theme::grey() const { return QColor::fromRgba(Qel::Grey); }

QFont Theme::label(qreal size) const
{
    QFont f(mono());
    f.setPointSizeF(size);
    f.setWeight(QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, labelSpacing(size));
    return f;
}

QFont Theme::figure(qreal size) const
{
    QFont f(m_sans);
    f.setPointSizeF(size);
    f.setWeight(QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, figureSpacing(size));
    // Tabular digits need font features, which this Qt version cannot set; Inter's default digits
    // are close to even widths.
    return f;
}

} // namespace ostrelin

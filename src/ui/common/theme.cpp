#include "ui/common/theme.h"

#include "common/lang.h"
#include "platform/color_scheme.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>

namespace ostrelin {

ThemeColors ThemeColors::light()
{
    return { 0xFFF3F2EE, 0xFFE9E7E1, 0xFFFBFAF7, 0xFF0B0B0B, 0xFF3A3A37, 0xFF6B6A65, 0xFFDAD9D4, 0xFFE8400C,
        0xFFE5484D };
}

ThemeColors ThemeColors::dark()
{
    return { 0xFF0B0B0B, 0xFF151514, 0xFF121211, 0xFFF1F0EB, 0xFFC9C8C2, 0xFF8F8E88, 0xFF2A2A28, 0xFFFF5A24,
        0xFFE5484D };
}

Theme::Theme(QObject *parent)
    : QObject(parent)
{
    const QStringList families = QFontDatabase::families();
    m_sans = QStringLiteral("Inter");
    for (const QString &name : { QStringLiteral("InterTight"), QStringLiteral("Inter Tight") }) {
        if (families.contains(name)) {
            m_sans = name;
            break;
        }
    }
    followSystem();
    if (qApp)
        qApp->installEventFilter(this);
}

Theme &Theme::instance()
{
    static Theme *theme = [] {
        auto *t = new Theme(qApp);
        t->followScheme(new PortalColorScheme(QDBusConnection::sessionBus(), PortalColorScheme::PortalService, t));
        return t;
    }();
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

void Theme::followScheme(ColorSchemeSource *source)
{
    if (m_scheme)
        disconnect(m_scheme, nullptr, this, nullptr);
    m_scheme = source;
    if (source)
        connect(source, &ColorSchemeSource::changed, this, &Theme::followSystem);
    followSystem();
}

void Theme::followSystem()
{
    switch (m_scheme ? m_scheme->scheme().value_or(ColorScheme::NoPreference) : ColorScheme::NoPreference) {
    case ColorScheme::Dark:
        setDark(true);
        return;
    case ColorScheme::Light:
        setDark(false);
        return;
    case ColorScheme::NoPreference:
        break;
    }
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    setDark(window.lightness() < 128);
}

bool Theme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        followSystem();
    return QObject::eventFilter(watched, event);
}

QColor Theme::red() const
{
    return QColor::fromRgba(Qel::Red);
}
QColor Theme::amber() const
{
    return QColor::fromRgba(Qel::Amber);
}
QColor Theme::violet() const
{
    return QColor::fromRgba(Qel::Violet);
}
QColor Theme::green() const
{
    return QColor::fromRgba(Qel::Green);
}
QColor Theme::blue() const
{
    return QColor::fromRgba(Qel::Blue);
}
QColor Theme::orange() const
{
    return QColor::fromRgba(Qel::Orange);
}
QColor Theme::grey() const
{
    return QColor::fromRgba(Qel::Grey);
}

namespace {

// Views size text in logical pixels; Qt's point is 1/72 inch at the 96-dpi logical resolution that
// Qt Quick lays out in, so a fractional pixel size becomes an exact point size.
QFont sized(const QString &family, qreal pixels, int weight, qreal spacing)
{
    QFont f(family);
    f.setPointSizeF(pixels * 72.0 / 96.0);
    f.setWeight(QFont::Weight(weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

} // namespace

QFont Theme::label(qreal size) const
{
    return sized(monoFamily(), size, QFont::Medium, labelSpacing(size));
}

QFont Theme::figure(qreal size) const
{
    // Tabular digits need font features, which this Qt version cannot set; Inter's default digits
    // are close to even widths.
    return sized(m_sans, size, QFont::Medium, figureSpacing(size));
}

QFont Theme::heading(qreal size) const
{
    return sized(m_sans, size, QFont::Medium, headingSpacing(size));
}

QFont Theme::body(qreal size, int weight) const
{
    return sized(m_sans, size, weight, 0);
}

QFont Theme::code(qreal size, int weight, qreal spacing) const
{
    return sized(monoFamily(), size, weight, spacing);
}

QFont Theme::logo(qreal size) const
{
    return sized(m_sans, size, QFont::DemiBold, figureSpacing(size));
}

QColor Theme::faded(const QColor &colour, qreal opacity) const
{
    QColor c = colour;
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

} // namespace ostrelin

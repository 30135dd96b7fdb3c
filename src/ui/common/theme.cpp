#include "ui/common/theme.h"

#include "common/lang.h"
#include "platform/color_scheme.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace ostrelin {

// Secondary text is a shade darker on the light theme than first drawn (0xFF6B6A65), which fell
// short of the contrast small text needs on raised containers.
ThemeColors ThemeColors::light()
{
    return { 0xFFF3F2EE, 0xFFE9E7E1, 0xFFFBFAF7, 0xFF0B0B0B, 0xFF3A3A37, 0xFF676661, 0xFFDAD9D4, 0xFF82817C, 0xFFE8400C,
        0xFFE5484D };
}

ThemeColors ThemeColors::dark()
{
    return { 0xFF0B0B0B, 0xFF151514, 0xFF121211, 0xFFF1F0EB, 0xFFC9C8C2, 0xFF8F8E88, 0xFF2A2A28, 0xFF666560, 0xFFFF5A24,
        0xFFE5484D };
}

namespace {

qreal luminance(QRgb c)
{
    const auto channel = [](int v) {
        const qreal s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

} // namespace

qreal Theme::contrast(QRgb a, QRgb b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Theme::readableOn(const ThemeColors &colors, const QColor &colour)
{
    const auto readsOnAll = [&](QRgb c) {
        return std::min({ contrast(c, colors.background), contrast(c, colors.raised), contrast(c, colors.card) })
            >= TextContrast;
    };
    // Towards the theme's ink (black on the light theme, white on the dark one), a step at a time.
    const bool darken = luminance(colors.background) > 0.5;
    QColor c = colour;
    c.setAlpha(255);
    for (int step = 0; step < 40 && !readsOnAll(c.rgba()); ++step)
        c = darken ? c.darker(104) : c.lighter(104);
    c.setAlpha(colour.alpha());
    return c;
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

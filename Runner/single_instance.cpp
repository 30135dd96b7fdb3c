#include "single_instance.h"

#include "platform/dev_log.h"

#include <QCoroSignal>
#include <QDBusVariant>
#include <QGuiApplication>

#include <cstdio>
#include <utility>

namespace ostrelin::runner {

namespace {

// Pairing ids come from shields and from the demo ("https://demo.quellmarch.invalid#demo"): a few
// dozen printable characters.
constexpr qsizetype LongestShieldId = 512;

QString quoted(const QString &id)
{
    return QStringLiteral("« ") + id + QStringLiteral(" »");
}

QVariant unwrapped(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

std::optional<QString> invalidShieldId(const QString &id)
{
    if (id.trimmed().isEmpty())
        return QStringLiteral("--open attend l'identifiant d'un bouclier ou d'un compte appairé.");
    if (id.size() > LongestShieldId)
        return QStringLiteral("--open : cet identifiant est trop long pour être celui d'un bouclier.");
    for (const QChar c : id) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            return QStringLiteral("--open : cet identifiant contient des caractères de contrôle.");
    }
    return std::nullopt;
}

Activation::Activation(OpenShield openShield, QObject *parent)
    : QObject(parent)
    , m_openShield(std::move(openShield))
{ }

DBusApplication::Handlers Activation::handlers()
{
    QPointer<Activation> self(this);
    DBusApplication::Handlers h;
    h.activate = [self](const QVariantMap &platformData) {
        if (self)
            self->present(platformData);
    };
    // The program opens no files: a desktop that asks gets the window.
    h.open = [self](const QStringList &, const QVariantMap &platformData) {
        if (self)
            self->present(platformData);
    };
    h.activateAction = [self](QString action, QVariantList parameters,
                           QVariantMap platformData) -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return QStringLiteral("Ostrelin se ferme.");
        co_return co_await self->activateAction(std::move(action), std::move(parameters), std::move(platformData));
    };
    return h;
}

void Activation::setWindow(QWindow *window)
{
    m_window = window;
    if (!window)
        return;
    if (std::optional<QVariantMap> pending = std::exchange(m_pendingPresent, std::nullopt))
        present(*pending);
    Q_EMIT windowSet();
}

void Activation::makeWindowWith(std::function<QWindow *()> make)
{
    m_makeWindow = std::move(make);
    if (m_asked)
        window();
}

QWindow *Activation::window()
{
    // Made once: a window that could not be made is not tried again.
    if (!m_window && m_makeWindow) {
        if (QWindow *made = std::exchange(m_makeWindow, {})())
            setWindow(made);
    }
    return m_window;
}

void Activation::present(const QVariantMap &platformData)
{
    if (!window()) {
        m_pendingPresent = platformData;
        m_asked = true;
        return;
    }
    // Wayland compositors give the focus only to a window that shows the token of the start the
    // user asked for; Qt reads it from the environment when the window asks to be activated.
    if (const std::optional<QString> token = DBusApplication::activationToken(platformData))
        qputenv("XDG_ACTIVATION_TOKEN", token->toLatin1());
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    Q_EMIT presented();
}

QCoro::Task<std::optional<QString>> Activation::activateAction(
    QString action, QVariantList parameters, QVariantMap platformData)
{
    if (action != OpenShieldAction)
        co_return QStringLiteral("action inconnue ") + quoted(action);
    const QVariant id = parameters.size() == 1 ? unwrapped(parameters.first()) : QVariant();
    if (id.typeId() != QMetaType::QString)
        co_return QStringLiteral("open-shield attend un seul paramètre : l'identifiant texte d'un appairage.");
    const QString shieldId = id.toString();
    if (const std::optional<QString> invalid = invalidShieldId(shieldId))
        co_return invalid;
    QPointer<Activation> self(this);
    if (!window()) {
        m_asked = true;
        // Started by this very request: the pairing opens once the window shows the root.
        auto arrival = qCoro(this, &Activation::windowSet);
        co_await std::move(arrival);
        if (!self)
            co_return QStringLiteral("Ostrelin se ferme.");
    }
    present(platformData);
    const bool opened = co_await m_openShield(shieldId);
    if (!self)
        co_return std::nullopt;
    if (!opened)
        co_return QStringLiteral("Aucun bouclier ni compte appairé n'a l'identifiant ") + quoted(shieldId)
            + QLatin1Char('.');
    co_return std::nullopt;
}

Handover handOver(QDBusConnection bus, const QString &service, const std::optional<QString> &openShieldId,
    bool background, std::chrono::milliseconds limit)
{
    if (background && !openShieldId)
        return {};
    DBusApplication::Answer answer;
    const QVariantMap platformData = DBusApplication::startupPlatformData();
    if (openShieldId) {
        answer = DBusApplication::callRunning(bus, service, QStringLiteral("ActivateAction"),
            { OpenShieldAction, QVariant::fromValue(QVariantList { *openShieldId }), platformData }, limit);
    } else {
        answer = DBusApplication::callRunning(bus, service, QStringLiteral("Activate"), { platformData }, limit);
    }
    if (answer.delivered)
        return {};
    Handover result;
    if (answer.errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || answer.errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        result.outcome = Handover::Outcome::Gone;
        return result;
    }
    if (answer.errorName == QLatin1String("org.freedesktop.DBus.Error.Failed")) {
        result.outcome = Handover::Outcome::Refused;
        result.message = answer.errorMessage;
        return result;
    }
    result.outcome = Handover::Outcome::Silent;
    result.message = QStringLiteral("Ostrelin est déjà lancé mais ne répond pas (") + answer.errorMessage
        + QStringLiteral("). Fermez-le, puis réessayez.");
    return result;
}

std::optional<int> becomeTheInstance(
    DBusApplication &service, const std::optional<QString> &openShieldId, bool background)
{
    // A holder that ends between the claim and the call leaves the name free: claim it again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QString error;
        switch (service.claim(&error)) {
        case DBusApplication::Claim::Owned:
            return std::nullopt;
        case DBusApplication::Claim::Failed:
            // Without the bus the program still runs, only without the guard against a second copy.
            devlog::write(QStringLiteral("single instance unavailable: ") + error);
            return std::nullopt;
        case DBusApplication::Claim::Running: {
            const Handover handover = handOver(service.connection(), service.serviceName(), openShieldId, background);
            if (handover.outcome == Handover::Outcome::Gone)
                continue;
            if (!handover.message.isEmpty())
                std::fprintf(stderr, "%s\n", qPrintable(handover.message));
            return handover.exitCode();
        }
        }
    }
    std::fprintf(stderr, "%s\n",
        qPrintable(QStringLiteral("Ostrelin n'a pas pu prendre son nom sur le bus de session : réessayez.")));
    return 1;
}

bool introduceToPortal(QDBusConnection bus, const QString &portalService, std::chrono::milliseconds limit)
{
    QString error;
    switch (desktop_portal::registerApplication(std::move(bus), portalService, applicationId(), limit, &error)) {
    case desktop_portal::Registration::Registered:
        return true;
    case desktop_portal::Registration::NotOffered:
        return false;
    case desktop_portal::Registration::Refused:
        devlog::write(QStringLiteral("desktop portal did not take the application id: ") + error);
        return false;
    }
    return false;
}

} // namespace ostrelin::runner

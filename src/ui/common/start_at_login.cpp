#include "ui/common/start_at_login.h"

#include "common/lang.h"
#include "platform/dev_log.h"
#include "platform/errors.h"

namespace ostrelin {

StartAtLogin::StartAtLogin(Autostart entry, std::function<void(const QString &)> tell, QObject *parent)
    : QObject(parent)
    , m_entry(std::move(entry))
    , m_tell(std::move(tell))
    , m_enabled(m_entry.enabled())
{ }

QString StartAtLogin::label()
{
    return lang::tr(QStringLiteral("Démarrer à l’ouverture de session"), QStringLiteral("Start at login"));
}

QString StartAtLogin::description()
{
    return lang::tr(QStringLiteral("Ostrelin surveille vos boucliers en arrière-plan dès la connexion."),
        QStringLiteral("Ostrelin watches your shields in the background from login."));
}

void StartAtLogin::setEnabled(bool on)
{
    try {
        if (on)
            m_entry.enable();
        else
            m_entry.disable();
    } catch (const Error &e) {
        devlog::write(QStringLiteral("start at login not changed: ") + e.text());
        if (m_tell)
            m_tell(e.text());
    }
    reload();
}

void StartAtLogin::reload()
{
    const bool now = m_entry.enabled();
    // Told also when nothing changed, so a switch the user flipped in vain goes back.
    m_enabled = now;
    Q_EMIT changed();
}

} // namespace ostrelin

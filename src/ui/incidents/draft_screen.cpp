#include "ui/incidents/draft_screen.h"

#include "incidents/incidents.h"
#include "platform/clipboard.h"
#include "platform/dev_log.h"
#include "platform/share.h"
#include "platform/ui_host.h"
#include "ui/common/card_action.h"

#include <QPointer>

namespace ostrelin {

namespace {

const QStringList Languages { QStringLiteral("bi"), QStringLiteral("fr"), QStringLiteral("en") };

} // namespace

DraftScreen::DraftScreen(IncidentBinding binding, UiHost &host, QString id, QString stage, QObject *parent)
    : QObject(parent)
    , m_binding(std::move(binding))
    , m_host(&host)
    , m_id(std::move(id))
    , m_stage(std::move(stage))
{
    loadTask();
}

QString DraftScreen::pageTitle() const
{
    return stageShort(m_stage);
}

QStringList DraftScreen::languageLabels() const
{
    return { QStringLiteral("FR + EN"), QStringLiteral("Français"), QStringLiteral("English") };
}

int DraftScreen::languageIndex() const
{
    return int(Languages.indexOf(m_language));
}

QString DraftScreen::hint() const
{
    return QStringLiteral("Brouillon à reporter dans le canevas de la Commission bancaire. Complétez les passages "
                          "entre crochets avant l’envoi.");
}

QString DraftScreen::fileName() const
{
    return m_id + QLatin1Char('-') + m_stage
        + (m_language == QLatin1String("bi") ? QString() : QLatin1Char('-') + m_language) + QStringLiteral(".txt");
}

void DraftScreen::setLanguageIndex(int index)
{
    if (index < 0 || index >= Languages.size())
        return;
    m_language = Languages.at(index);
    loadTask();
}

QCoro::Task<void> DraftScreen::loadTask()
{
    QPointer<DraftScreen> self(this);
    const QString asked = m_language;
    const quint64 request = ++m_request;
    m_text.reset();
    m_message.reset();
    Q_EMIT changed();
    const IncidentBinding binding = m_binding;
    auto routes = binding.routes();
    std::optional<QString> text;
    std::optional<QString> message;
    try {
        text = co_await routes.incidentDraft(m_id, m_stage, asked);
    } catch (...) {
        devlog::failure(QStringLiteral("notice draft: "), std::current_exception());
        message = failureText(std::current_exception(), QStringLiteral("Le serveur ne répond pas."));
    }
    // An answer for a language chosen before the latest choice is dropped.
    if (!self || self->m_request != request)
        co_return;
    self->m_text = std::move(text);
    self->m_message = std::move(message);
    Q_EMIT self->changed();
}

void DraftScreen::copy()
{
    if (!m_text)
        return;
    Clipboard::instance().setText(*m_text);
    m_host->snack(QStringLiteral("Brouillon copié."));
}

void DraftScreen::share()
{
    shareTask();
}

QCoro::Task<void> DraftScreen::shareTask()
{
    if (!m_text)
        co_return;
    QPointer<DraftScreen> self(this);
    UiHost *host = m_host;
    try {
        // The draft's bytes as the server wrote them, with no byte order mark.
        co_await share::shareFile()(*host, fileName(), QStringLiteral("text/plain"), m_text->toUtf8());
    } catch (...) {
        devlog::failure(QStringLiteral("notice draft not shared: "), std::current_exception());
        if (self)
            host->snack(share::failureText(std::current_exception()));
    }
}

} // namespace ostrelin

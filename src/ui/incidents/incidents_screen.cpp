#include "ui/incidents/incidents_screen.h"

#include "platform/clipboard.h"
#include "platform/dev_log.h"
#include "platform/scheduler.h"
#include "platform/share.h"
#include "platform/ui_host.h"
#include "ui/common/card_action.h"
#include "ui/incidents/incident_screen.h"
#include "ui/incidents/incident_texts.h"

#include <QPointer>
#include <QVariantMap>

#include <array>

namespace ostrelin {

namespace {

const QString NoAnswer = QStringLiteral("Le serveur ne répond pas.");

struct Kind
{
    const char16_t *label;
    const char *value;
};
constexpr std::array<Kind, 3> Kinds { {
    { u"Missions red team", "mission" },
    { u"Hors missions", "real" },
    { u"Hors périmètre", "offp" },
} };
constexpr std::array<const char *, 3> Statuses { "", "open", "closed" };

constexpr char16_t ByteOrderMark = u'\uFEFF';

// The export as text, without the byte order marks the server may have put before it.
QString withoutByteOrderMark(QString csv)
{
    qsizetype marks = 0;
    while (marks < csv.size() && csv.at(marks) == QChar(ByteOrderMark))
        ++marks;
    csv.remove(0, marks);
    return csv;
}

QList<QByteArray> tileRoles()
{
    return { "id", "title", "severity", "severityColor", "meta", "next", "nextLate" };
}

} // namespace

IncidentsScreen::IncidentsScreen(IncidentBinding binding, UiHost &host, bool embedded, QObject *parent)
    : QObject(parent)
    , m_binding(std::move(binding))
    , m_host(&host)
    , m_embedded(embedded)
    , m_tiles(tileRoles())
{
    load();
}

QString IncidentsScreen::integrityText() const
{
    return m_register ? ostrelin::integrityText(*m_register) : QString();
}

bool IncidentsScreen::intact() const
{
    return !m_register || m_register->integrity().ok;
}

QString IncidentsScreen::autoText() const
{
    if (!m_register)
        return {};
    return m_register->autoOpen() ? QStringLiteral("Une attaque critique ouvre un incident automatiquement.")
                                  : QStringLiteral("Registre manuel.");
}

QString IncidentsScreen::kindsText() const
{
    return QStringLiteral("Type d’incident");
}

QStringList IncidentsScreen::statusLabels() const
{
    return { QStringLiteral("Tous"), QStringLiteral("Ouverts"), QStringLiteral("Clos") };
}

int IncidentsScreen::statusIndex() const
{
    for (int i = 0; i < int(Statuses.size()); ++i) {
        if (m_status == QLatin1String(Statuses[std::size_t(i)]))
            return i;
    }
    return 0;
}

QVariantList IncidentsScreen::kindChips() const
{
    QVariantList chips;
    for (const Kind &k : Kinds) {
        const QString value = QString::fromLatin1(k.value);
        chips.append(QVariantMap { { QStringLiteral("label"), QString::fromUtf16(k.label) },
            { QStringLiteral("value"), value }, { QStringLiteral("selected"), value == m_kind } });
    }
    return chips;
}

QString IncidentsScreen::emptyText() const
{
    if (!registerShown() || !m_visibleIds.isEmpty())
        return {};
    return m_register->incidents().isEmpty() ? QStringLiteral("Aucun incident.")
                                             : QStringLiteral("Aucun incident ne correspond à ce filtre.");
}

void IncidentsScreen::rebuild()
{
    QList<QVariantMap> rows;
    m_visibleIds.clear();
    if (m_register) {
        for (const CyberIncident &incident : m_register->incidents()) {
            if (!m_status.isEmpty() && incident.status() != m_status)
                continue;
            if (!incidentKindMatches(incident, m_kind))
                continue;
            m_visibleIds.append(incident.id());
            rows.append(incidentTile(incident));
        }
    }
    m_tiles.setRows(std::move(rows));
    Q_EMIT changed();
}

void IncidentsScreen::load()
{
    loadTask();
}

QCoro::Task<void> IncidentsScreen::loadTask()
{
    QPointer<IncidentsScreen> self(this);
    const quint64 ticket = ++m_loads;
    const IncidentBinding binding = m_binding;
    auto routes = binding.routes();
    try {
        std::optional<IncidentRegister> reg = co_await routes.incidents();
        // A later load has started meanwhile: its answer is the newer one, whenever it arrives.
        if (!self || ticket != self->m_loads)
            co_return;
        const bool on = reg && reg->enabled();
        self->m_register = std::move(reg);
        self->m_message
            = on ? std::nullopt : std::optional(QStringLiteral("Le registre est désactivé sur ce bouclier."));
    } catch (...) {
        devlog::failure(QStringLiteral("incident register: "), std::current_exception());
        if (!self || ticket != self->m_loads)
            co_return;
        // The list already shown stays under the message.
        self->m_message = failureText(std::current_exception(), NoAnswer);
    }
    self->rebuild();
}

void IncidentsScreen::setStatusIndex(int index)
{
    if (index < 0 || index >= int(Statuses.size()))
        return;
    m_status = QString::fromLatin1(Statuses[std::size_t(index)]);
    rebuild();
}

void IncidentsScreen::toggleKind(const QString &kind)
{
    m_kind = kind == m_kind ? QString() : kind;
    rebuild();
}

void IncidentsScreen::open(int row)
{
    if (row >= 0 && row < m_visibleIds.size())
        openTask(m_visibleIds.at(row));
}

void IncidentsScreen::openNew()
{
    openTask(std::nullopt);
}

QCoro::Task<void> IncidentsScreen::openTask(std::optional<QString> id)
{
    QPointer<IncidentsScreen> self(this);
    UiHost *host = m_host;
    co_await host->push(Page(QStringLiteral("IncidentScreen"), std::make_unique<IncidentScreen>(m_binding, *host, id)));
    if (self)
        co_await self->loadTask();
}

void IncidentsScreen::exportCsv(bool share)
{
    exportTask(share);
}

QCoro::Task<void> IncidentsScreen::exportTask(bool share)
{
    QPointer<IncidentsScreen> self(this);
    UiHost *host = m_host;
    const IncidentBinding binding = m_binding;
    auto routes = binding.routes();
    QString csv;
    try {
        csv = co_await routes.incidentsCsv();
    } catch (...) {
        devlog::failure(QStringLiteral("incident export: "), std::current_exception());
        if (self)
            host->snack(failureText(std::current_exception(), NoAnswer));
        co_return;
    }
    if (!self)
        co_return;
    csv = withoutByteOrderMark(std::move(csv));
    if (!share) {
        Clipboard::instance().setText(csv);
        host->snack(QStringLiteral("Export CSV copié dans le presse-papiers."));
        co_return;
    }
    const QString name
        = QStringLiteral("quellmarch-incidents-") + stamp(Scheduler::instance().now()) + QStringLiteral(".csv");
    try {
        // One byte order mark first, so that spreadsheet programs read the accented texts as UTF-8.
        const QByteArray bytes = (QChar(ByteOrderMark) + csv).toUtf8();
        co_await share::shareFile()(*host, name, QStringLiteral("text/csv"), bytes);
    } catch (...) {
        devlog::failure(QStringLiteral("incident export not shared: "), std::current_exception());
        if (self)
            host->snack(share::failureText(std::current_exception()));
    }
}

} // namespace ostrelin

#pragma once

#include "incidents/incidents.h"
#include "ui/common/poll_panel.h"
#include "ui/incidents/incident_binding.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace ostrelin {

class UiHost;
struct Page;

/// The incident register in short: counts, integrity, the first four incidents (open ones first)
/// and the ways into the list and the editor. Also shown for a Skerra project. French only.
class IncidentsCard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool countRed READ countRed NOTIFY changed)
    Q_PROPERTY(QString integrityText READ integrityText NOTIFY changed)
    Q_PROPERTY(bool intact READ intact NOTIFY changed)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString allText READ allText CONSTANT)
    Q_PROPERTY(QString newText READ newText CONSTANT)
public:
    static constexpr int TilesShown = 4;

    IncidentsCard(IncidentBinding binding, UiHost &host, Refresh refresh, QObject *parent = nullptr);

    void setRegister(const IncidentRegister &reg);

    [[nodiscard]] QString title() const { return QStringLiteral("Registre d’incidents"); }
    /// "3 ouverts · 2 en retard".
    [[nodiscard]] QString countText() const { return m_count; }
    [[nodiscard]] bool countRed() const { return m_late; }
    [[nodiscard]] QString integrityText() const { return m_integrity; }
    [[nodiscard]] bool intact() const { return m_intact; }
    /// The shown incidents' tiles (see incidentTile()).
    [[nodiscard]] QVariantList tiles() const { return m_tiles; }
    /// Shown when the register holds no incident; "" otherwise.
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] QString allText() const { return QStringLiteral("Tout voir"); }
    [[nodiscard]] QString newText() const { return QStringLiteral("Nouvel incident"); }

    /// The editor for the shown incident at `index`.
    Q_INVOKABLE void openIncident(int index);
    /// The incidents list, as a page of its own.
    Q_INVOKABLE void openAll();
    /// The editor for a new incident.
    Q_INVOKABLE void openNew();

    /// Pushes `page`; once it closed, by any means, reloads the host.
    QCoro::Task<void> openPage(Page page);

Q_SIGNALS:
    void changed();

private:
    IncidentBinding m_binding;
    UiHost *m_host;
    Refresh m_refresh;
    QString m_count;
    bool m_late = false;
    QString m_integrity;
    bool m_intact = true;
    QVariantList m_tiles;
    QStringList m_ids;
};

} // namespace ostrelin

#pragma once

#include "incidents/incidents.h"
#include "ui/common/rows_model.h"
#include "ui/incidents/incident_binding.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace ostrelin {

class UiHost;

/// The incidents of one register (a shield's or a Skerra project's) with its integrity line, the
/// status and kind filters, the editor behind each tile and the CSV export. A page of its own, or
/// embedded in the shield screen's wide layout. French only.
class IncidentsScreen : public QObject
{
    Q_OBJECT
    // The type of IncidentsScreen.qml's controller (the view file holds the plain name).
    QML_NAMED_ELEMENT(IncidentsScreenController)
    QML_UNCREATABLE("made by the incidents card")
    Q_PROPERTY(bool embedded READ embedded CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString shareText READ shareText CONSTANT)
    Q_PROPERTY(QString copyText READ copyText CONSTANT)
    Q_PROPERTY(QString newText READ newText CONSTANT)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool registerShown READ registerShown NOTIFY changed)
    Q_PROPERTY(bool exportEnabled READ exportEnabled NOTIFY changed)
    Q_PROPERTY(QString integrityText READ integrityText NOTIFY changed)
    Q_PROPERTY(bool intact READ intact NOTIFY changed)
    Q_PROPERTY(QString autoText READ autoText NOTIFY changed)
    Q_PROPERTY(QStringList statusLabels READ statusLabels CONSTANT)
    Q_PROPERTY(QString kindsText READ kindsText CONSTANT)
    Q_PROPERTY(int statusIndex READ statusIndex NOTIFY changed)
    Q_PROPERTY(QVariantList kindChips READ kindChips NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(ostrelin::RowsModel *incidents READ incidents CONSTANT)
public:
    IncidentsScreen(IncidentBinding binding, UiHost &host, bool embedded = false, QObject *parent = nullptr);

    [[nodiscard]] bool embedded() const { return m_embedded; }
    [[nodiscard]] QString title() const { return QStringLiteral("Registre d’incidents"); }
    [[nodiscard]] QString shareText() const { return QStringLiteral("Partager l’export CSV"); }
    [[nodiscard]] QString copyText() const { return QStringLiteral("Copier l’export CSV"); }
    [[nodiscard]] QString newText() const { return QStringLiteral("Nouvel incident"); }
    [[nodiscard]] QString message() const { return m_message.value_or(QString()); }
    /// Neither a register nor a message yet: the progress indicator.
    [[nodiscard]] bool loading() const { return !m_register && !m_message; }
    /// A register was read and is switched on: the list, its filters and "Nouvel incident".
    [[nodiscard]] bool registerShown() const { return m_register && m_register->enabled(); }
    /// A register was read, switched on or not.
    [[nodiscard]] bool exportEnabled() const { return m_register.has_value(); }
    [[nodiscard]] QString integrityText() const;
    [[nodiscard]] bool intact() const;
    [[nodiscard]] QString autoText() const;
    [[nodiscard]] QStringList statusLabels() const;
    /// What a screen reader calls the group of kind chips.
    [[nodiscard]] QString kindsText() const;
    [[nodiscard]] int statusIndex() const;
    /// The three kind chips: label, value, selected.
    [[nodiscard]] QVariantList kindChips() const;
    /// What the list says when no incident is visible; "" otherwise.
    [[nodiscard]] QString emptyText() const;
    /// The visible incidents' tiles (see incidentTile()).
    [[nodiscard]] RowsModel *incidents() { return &m_tiles; }
    [[nodiscard]] const QString &statusFilter() const { return m_status; }
    [[nodiscard]] const QString &kindFilter() const { return m_kind; }
    [[nodiscard]] const std::optional<IncidentRegister> &reg() const { return m_register; }

    /// Reloads the register (also the pull-to-refresh action).
    Q_INVOKABLE void load();
    /// "" (all), "open" or "closed", by the segmented control's index.
    Q_INVOKABLE void setStatusIndex(int index);
    /// Selects the chip of `kind`, or clears the filter when it is the selected one.
    Q_INVOKABLE void toggleKind(const QString &kind);
    /// Opens the visible incident at `row` in the editor.
    Q_INVOKABLE void open(int row);
    Q_INVOKABLE void openNew();
    /// Shares the CSV export as a file (true) or copies it (false).
    Q_INVOKABLE void exportCsv(bool share);

    QCoro::Task<void> loadTask();
    /// The editor for `id` (none for a new incident); reloads once it closed.
    QCoro::Task<void> openTask(std::optional<QString> id);
    QCoro::Task<void> exportTask(bool share);

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    IncidentBinding m_binding;
    UiHost *m_host;
    bool m_embedded;
    std::optional<IncidentRegister> m_register;
    std::optional<QString> m_message;
    QString m_status;
    QString m_kind;
    QStringList m_visibleIds;
    RowsModel m_tiles;
    /// Number of the newest load; only its answer is taken.
    quint64 m_loads = 0;
};

} // namespace ostrelin

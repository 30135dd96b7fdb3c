#pragma once

#include "common/json.h"
#include "incidents/incidents.h"
#include "platform/scheduler.h"
#include "ui/common/rows_model.h"
#include "ui/incidents/incident_binding.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

namespace ostrelin {

class UiHost;

/// The editor's form: what the user edits, as typed (the note being written stays apart).
struct IncidentForm
{
    QString title, nature, severity = QStringLiteral("to_qualify"), origin, systems, measures, engagement;
    bool offPerimeter = false;

    /// The form as the incident fills it; a severity the program does not know is kept as it came.
    [[nodiscard]] static IncidentForm of(const CyberIncident &incident);
};

/// One incident of a register, or a blank form for a new one: its description fields, saving,
/// closing and reopening, the regulatory notices with the time each was sent, the notice drafts
/// and the dated notes. French only.
class IncidentScreen : public QObject
{
    Q_OBJECT
    // The type of IncidentScreen.qml's controller (the view file holds the plain name).
    QML_NAMED_ELEMENT(IncidentScreenController)
    QML_UNCREATABLE("made by the register screens")
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool formShown READ formShown NOTIFY changed)
    Q_PROPERTY(bool hasIncident READ hasIncident NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString toggleText READ toggleText NOTIFY changed)
    Q_PROPERTY(QString saveText READ saveText NOTIFY changed)
    Q_PROPERTY(QString chipLabel READ chipLabel NOTIFY changed)
    Q_PROPERTY(QColor chipColor READ chipColor NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(QString summaryLine READ summaryLine NOTIFY changed)
    Q_PROPERTY(QString rulesLine READ rulesLine NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY fieldsChanged)
    Q_PROPERTY(QString nature READ nature WRITE setNature NOTIFY fieldsChanged)
    Q_PROPERTY(QString origin READ origin WRITE setOrigin NOTIFY fieldsChanged)
    Q_PROPERTY(QString systems READ systems WRITE setSystems NOTIFY fieldsChanged)
    Q_PROPERTY(QString measures READ measures WRITE setMeasures NOTIFY fieldsChanged)
    Q_PROPERTY(QString engagement READ engagement WRITE setEngagement NOTIFY fieldsChanged)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY fieldsChanged)
    Q_PROPERTY(bool offPerimeter READ offPerimeter WRITE setOffPerimeter NOTIFY fieldsChanged)
    Q_PROPERTY(int severityIndex READ severityIndex WRITE setSeverityIndex NOTIFY fieldsChanged)
    Q_PROPERTY(QStringList severityLabels READ severityLabels CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(ostrelin::RowsModel *rows READ rows CONSTANT)
public:
    /// The values of the severity drop-down, in its order.
    static const QStringList Severities;
    /// The notes listed with the screen; the others follow as many at a time, a turn apart.
    static constexpr qsizetype NotesAtOnce = 500;

    IncidentScreen(IncidentBinding binding, UiHost &host, std::optional<QString> id, QObject *parent = nullptr);

    [[nodiscard]] QString pageTitle() const;
    /// Opened with an id whose incident is not there yet, and no failure to say.
    [[nodiscard]] bool loading() const { return m_id && !m_incident && !m_message; }
    [[nodiscard]] QString message() const { return m_message.value_or(QString()); }
    /// The form shows once the incident is loaded, or at once for a new incident.
    [[nodiscard]] bool formShown() const { return !m_id || m_incident; }
    [[nodiscard]] bool hasIncident() const { return m_incident.has_value(); }
    /// No input id and no incident yet.
    [[nodiscard]] bool isNew() const { return !m_id && !m_incident; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString toggleText() const;
    [[nodiscard]] QString saveText() const;
    [[nodiscard]] QString chipLabel() const;
    [[nodiscard]] QColor chipColor() const;
    [[nodiscard]] QString statusLine() const;
    [[nodiscard]] QString summaryLine() const;
    [[nodiscard]] QString rulesLine() const;

    [[nodiscard]] QString title() const { return m_form.title; }
    [[nodiscard]] QString nature() const { return m_form.nature; }
    [[nodiscard]] QString origin() const { return m_form.origin; }
    [[nodiscard]] QString systems() const { return m_form.systems; }
    [[nodiscard]] QString measures() const { return m_form.measures; }
    [[nodiscard]] QString engagement() const { return m_form.engagement; }
    [[nodiscard]] QString note() const { return m_note; }
    [[nodiscard]] bool offPerimeter() const { return m_form.offPerimeter; }
    /// The drop-down's entry; a severity the program does not know shows as the first, "À qualifier".
    [[nodiscard]] int severityIndex() const;
    [[nodiscard]] const QString &severity() const { return m_form.severity; }
    void setTitle(const QString &v);
    void setNature(const QString &v);
    void setOrigin(const QString &v);
    void setSystems(const QString &v);
    void setMeasures(const QString &v);
    void setEngagement(const QString &v);
    void setNote(const QString &v);
    void setOffPerimeter(bool v);
    void setSeverityIndex(int index);
    [[nodiscard]] QStringList severityLabels() const;
    /// The form's fixed texts: labels, hints and section titles.
    [[nodiscard]] QVariantMap texts() const;
    /// The notices, the draft buttons and the notes, as rows of one list (kind: "noticesTitle",
    /// "notice", "drafts", "notesTitle", "note").
    [[nodiscard]] RowsModel *rows() { return &m_rows; }
    [[nodiscard]] const std::optional<CyberIncident> &incident() const { return m_incident; }

    /// The fields object saved or created, members in their documented order.
    [[nodiscard]] json::bj::object fields() const;
    /// The non-empty trimmed lines of a field, in order.
    [[nodiscard]] static QStringList lines(const QString &field);

    Q_INVOKABLE void save();
    Q_INVOKABLE void toggle();
    /// Records the notice at `index` (in the incident's order) as sent.
    Q_INVOKABLE void markSent(int index);
    Q_INVOKABLE void addNote();
    /// Opens the draft of the notice at `index`.
    Q_INVOKABLE void openDraft(int index);

    QCoro::Task<void> loadTask();
    QCoro::Task<void> saveTask();
    QCoro::Task<void> toggleTask();
    QCoro::Task<void> markSentTask(int index);
    QCoro::Task<void> addNoteTask();

Q_SIGNALS:
    void changed();
    void busyChanged();
    void fieldsChanged();

private:
    using Action = std::function<QCoro::Task<CyberIncident>(IncidentRoutes &)>;

    /// Shows `incident`. A form field takes the incident's value only while it still holds what it held
    /// in `basis`; any other field keeps what the user typed.
    void fill(const CyberIncident &incident, const IncidentForm &basis);
    void setField(QString IncidentForm::*field, const QString &value);
    void rebuildRows();
    /// The rows of the notes from `from` on, up to `NotesAtOnce` of them, with the next ones on
    /// the next turn of the event loop.
    void listNotes(qsizetype from);
    void setBusy(bool busy);
    /// Runs one server action: nothing while busy; the returned incident fills the form fields that
    /// still hold what they held in `basis`. True on success.
    [[nodiscard]] QCoro::Task<bool> run(Action action, QString success, IncidentForm basis);
    /// Runs an action that changes no form field: the fields the user edited since the incident was
    /// last shown keep their text.
    [[nodiscard]] QCoro::Task<bool> runBeside(Action action, QString success);

    IncidentBinding m_binding;
    UiHost *m_host;
    std::optional<QString> m_id;
    std::optional<CyberIncident> m_incident;
    std::optional<QString> m_message;
    bool m_busy = false;
    /// The form as the user sees it.
    IncidentForm m_form;
    /// The form as the incident last shown filled it: a field that differs was edited since.
    IncidentForm m_shown;
    QString m_note;
    RowsModel m_rows;
    /// The notes of the incident shown; their rows are added a number at a time, so that an
    /// incident of thousands of notes does not hold the window while its screen opens.
    QList<IncidentNote> m_notes;
    Timer m_moreNotes;
};

} // namespace ostrelin

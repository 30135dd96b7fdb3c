#include "ui/incidents/incident_screen.h"

#include "common/lang.h"
#include "platform/dev_log.h"
#include "platform/scheduler.h"
#include "platform/ui_host.h"
#include "ui/common/card_action.h"
#include "ui/common/time_texts.h"
#include "ui/incidents/draft_screen.h"
#include "ui/incidents/incident_texts.h"

#include <QPointer>
#include <QVariantMap>

namespace ostrelin {

namespace bj = json::bj;

namespace {

const QString NoAnswer = QStringLiteral("Le serveur ne répond pas.");

QList<QByteArray> rowRoles()
{
    return { "kind", "index", "title", "subtitle", "late", "strong", "sent", "stages" };
}

bj::array toArray(const QStringList &items)
{
    bj::array a;
    for (const QString &s : items)
        a.push_back(json::toJson(s));
    return a;
}

/// The rows of notes `from` to `to` (excluded): their day, author and text.
QList<QVariantMap> noteRows(const QList<IncidentNote> &notes, qsizetype from, qsizetype to)
{
    QList<QVariantMap> rows;
    rows.reserve(to - from);
    for (qsizetype i = from; i < to; ++i) {
        const IncidentNote &n = notes.at(i);
        rows.append({ { QStringLiteral("kind"), QStringLiteral("note") }, { QStringLiteral("index"), int(i) },
            { QStringLiteral("title"),
                dayHm(n.time()) + QStringLiteral(" · ") + author(n.by()) + QStringLiteral(" : ") + n.text() } });
    }
    return rows;
}

} // namespace

const QStringList IncidentScreen::Severities { QStringLiteral("to_qualify"), QStringLiteral("minor"),
    QStringLiteral("significant"), QStringLiteral("major") };

IncidentScreen::IncidentScreen(IncidentBinding binding, UiHost &host, std::optional<QString> id, QObject *parent)
    : QObject(parent)
    , m_binding(std::move(binding))
    , m_host(&host)
    , m_id(std::move(id))
    , m_rows(rowRoles())
{
    if (m_id)
        loadTask();
}

QString IncidentScreen::pageTitle() const
{
    if (m_incident)
        return m_incident->id();
    return m_id ? *m_id : QStringLiteral("Nouvel incident");
}

QString IncidentScreen::toggleText() const
{
    return m_incident && m_incident->open() ? QStringLiteral("Clore") : QStringLiteral("Rouvrir");
}

QString IncidentScreen::saveText() const
{
    return isNew() ? QStringLiteral("Ouvrir l’incident") : QStringLiteral("Enregistrer");
}

QString IncidentScreen::chipLabel() const
{
    return m_incident ? severityLabel(m_incident->severity()).toUpper() : QString();
}

QColor IncidentScreen::chipColor() const
{
    return QColor::fromRgba(severityColor(m_incident ? m_incident->severity() : QString()));
}

QString IncidentScreen::statusLine() const
{
    if (!m_incident)
        return {};
    return m_incident->open() ? QStringLiteral("Ouvert") : QStringLiteral("Clos · ") + dayHm(m_incident->closedAt());
}

QString IncidentScreen::summaryLine() const
{
    if (!m_incident)
        return {};
    const CyberIncident &i = *m_incident;
    QString s = QStringLiteral("Détecté le ") + dayHm(i.detectedAt()) + QStringLiteral(" · dernière activité ")
        + dayHm(i.lastSeen()) + QStringLiteral(" · ") + lang::fmt(i.events()) + QStringLiteral(" événement")
        + (i.events() >= 2 ? QStringLiteral("s") : QString());
    if (i.unblocked() >= 1)
        s += QStringLiteral(" · ") + QString::number(i.unblocked()) + QStringLiteral(" non bloqué")
            + (i.unblocked() >= 2 ? QStringLiteral("s") : QString());
    s += QStringLiteral(" · ouvert par ") + author(i.openedBy());
    return s;
}

QString IncidentScreen::rulesLine() const
{
    if (!m_incident)
        return {};
    QStringList parts;
    for (const auto &[name, count] : m_incident->rules())
        parts.append(name + QStringLiteral(" ×") + QString::number(count));
    return parts.join(QStringLiteral(", "));
}

int IncidentScreen::severityIndex() const
{
    const qsizetype i = Severities.indexOf(m_form.severity);
    return i < 0 ? 0 : int(i);
}

QStringList IncidentScreen::severityLabels() const
{
    return { QStringLiteral("À qualifier"), QStringLiteral("Mineur"), QStringLiteral("Significatif (impact notable)"),
        QStringLiteral("Majeur (fonction essentielle touchée)") };
}

QVariantMap IncidentScreen::texts() const
{
    return {
        { QStringLiteral("title"), QStringLiteral("Titre") },
        { QStringLiteral("nature"), QStringLiteral("Nature et description") },
        { QStringLiteral("origin"), QStringLiteral("Origine présumée") },
        { QStringLiteral("systems"), QStringLiteral("Systèmes concernés") },
        { QStringLiteral("measures"), QStringLiteral("Mesures initiales prises") },
        { QStringLiteral("engagement"), QStringLiteral("Mission red team") },
        { QStringLiteral("oneEachF"), QStringLiteral("Une par ligne") },
        { QStringLiteral("oneEachM"), QStringLiteral("Un par ligne") },
        { QStringLiteral("engagementHint"), QStringLiteral("Identifiant, si l’activité est un test autorisé") },
        { QStringLiteral("severity"), QStringLiteral("Gravité") },
        { QStringLiteral("severityHint"),
            QStringLiteral("Majeur : indisponibilité prolongée, données sensibles compromises ou propagation. À "
                           "déclarer à la Commission bancaire et à la BCEAO.") },
        { QStringLiteral("offPerimeter"), QStringLiteral("Pertes hors périmètre") },
        { QStringLiteral("offPerimeterHint"),
            QStringLiteral("L’argent est sorti chez un tiers (opérateur de paiement) : la plateforme ne voit pas la "
                           "transaction.") },
        { QStringLiteral("noteHint"), QStringLiteral("Décision, appel, constat…") },
        { QStringLiteral("send"), QStringLiteral("Envoyer") },
        { QStringLiteral("sent"), QStringLiteral("Envoyée") },
        { QStringLiteral("sentMark"), QStringLiteral("Envoyée") },
    };
}

void IncidentScreen::setField(QString IncidentForm::*field, const QString &value)
{
    if (value != m_form.*field) {
        m_form.*field = value;
        Q_EMIT fieldsChanged();
    }
}
void IncidentScreen::setTitle(const QString &v)
{
    setField(&IncidentForm::title, v);
}
void IncidentScreen::setNature(const QString &v)
{
    setField(&IncidentForm::nature, v);
}
void IncidentScreen::setOrigin(const QString &v)
{
    setField(&IncidentForm::origin, v);
}
void IncidentScreen::setSystems(const QString &v)
{
    setField(&IncidentForm::systems, v);
}
void IncidentScreen::setMeasures(const QString &v)
{
    setField(&IncidentForm::measures, v);
}
void IncidentScreen::setEngagement(const QString &v)
{
    setField(&IncidentForm::engagement, v);
}
void IncidentScreen::setNote(const QString &v)
{
    if (v != m_note) {
        m_note = v;
        Q_EMIT fieldsChanged();
    }
}
void IncidentScreen::setOffPerimeter(bool v)
{
    if (v != m_form.offPerimeter) {
        m_form.offPerimeter = v;
        Q_EMIT fieldsChanged();
    }
}
void IncidentScreen::setSeverityIndex(int index)
{
    if (index < 0 || index >= Severities.size())
        return;
    setField(&IncidentForm::severity, Severities.at(index));
}

QStringList IncidentScreen::lines(const QString &field)
{
    QStringList out;
    for (const QString &piece : field.split(QLatin1Char('\n'))) {
        const QString t = piece.trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

bj::object IncidentScreen::fields() const
{
    bj::object o;
    o["title"] = json::toJson(m_form.title.trimmed());
    o["nature"] = json::toJson(m_form.nature.trimmed());
    o["severity"] = json::toJson(m_form.severity);
    o["origin"] = toArray(lines(m_form.origin));
    o["systems"] = toArray(lines(m_form.systems));
    o["measures"] = toArray(lines(m_form.measures));
    o["engagement"] = json::toJson(m_form.engagement.trimmed());
    o["off_perimeter"] = m_form.offPerimeter;
    return o;
}

IncidentForm IncidentForm::of(const CyberIncident &incident)
{
    IncidentForm f;
    f.title = incident.title();
    f.nature = incident.nature();
    f.severity = incident.severity();
    f.origin = incident.origin().join(QLatin1Char('\n'));
    f.systems = incident.systems().join(QLatin1Char('\n'));
    f.measures = incident.measures().join(QLatin1Char('\n'));
    f.engagement = incident.engagement();
    f.offPerimeter = incident.offPerimeter();
    return f;
}

void IncidentScreen::fill(const CyberIncident &incident, const IncidentForm &basis)
{
    m_incident = incident;
    m_shown = IncidentForm::of(incident);
    for (QString IncidentForm::*field : { &IncidentForm::title, &IncidentForm::nature, &IncidentForm::severity,
             &IncidentForm::origin, &IncidentForm::systems, &IncidentForm::measures, &IncidentForm::engagement }) {
        if (m_form.*field == basis.*field)
            m_form.*field = m_shown.*field;
    }
    if (m_form.offPerimeter == basis.offPerimeter)
        m_form.offPerimeter = m_shown.offPerimeter;
    rebuildRows();
    Q_EMIT fieldsChanged();
    Q_EMIT changed();
}

void IncidentScreen::rebuildRows()
{
    QList<QVariantMap> rows;
    if (m_incident) {
        const QList<IncidentNotice> notices = m_incident->notices();
        if (!notices.isEmpty()) {
            rows.append({ { QStringLiteral("kind"), QStringLiteral("noticesTitle") },
                { QStringLiteral("title"), QStringLiteral("Déclarations (circulaire 011-2026/CB/CS, art. 46)") } });
            QStringList stages;
            for (int i = 0; i < notices.size(); ++i) {
                const IncidentNotice &n = notices.at(i);
                const bool sent = n.sentAt().has_value();
                QString subtitle;
                if (!sent)
                    subtitle = (n.late() ? QStringLiteral("EN RETARD · ") : QString())
                        + QStringLiteral("À envoyer avant le ") + dayHm(n.due());
                else
                    subtitle = QStringLiteral("Envoyée le ") + dayHm(n.sentAt()) + QStringLiteral(" par ")
                        + author(n.sentBy()) + (n.late() ? QStringLiteral(" (en retard)") : QString());
                rows.append({ { QStringLiteral("kind"), QStringLiteral("notice") }, { QStringLiteral("index"), i },
                    { QStringLiteral("title"), stageLong(n.stage()) }, { QStringLiteral("subtitle"), subtitle },
                    { QStringLiteral("late"), n.late() }, { QStringLiteral("strong"), n.late() && !sent },
                    { QStringLiteral("sent"), sent } });
                stages.append(stageShort(n.stage()));
            }
            rows.append({ { QStringLiteral("kind"), QStringLiteral("drafts") },
                { QStringLiteral("title"), QStringLiteral("Brouillons pré-remplis (article 46)") },
                { QStringLiteral("stages"), stages } });
        }
        rows.append({ { QStringLiteral("kind"), QStringLiteral("notesTitle") },
            { QStringLiteral("title"), QStringLiteral("Notes datées") } });
    }
    m_moreNotes = {};
    m_notes = m_incident ? m_incident->notes() : QList<IncidentNote>();
    // The rows above the notes and the first notes are compared with those shown, which keep
    // their place; the other notes follow, a number at a time.
    const qsizetype first = std::min<qsizetype>(m_notes.size(), NotesAtOnce);
    rows.append(noteRows(m_notes, 0, first));
    m_rows.setRows(std::move(rows));
    listNotes(first);
}

void IncidentScreen::listNotes(qsizetype from)
{
    if (from >= m_notes.size())
        return;
    QPointer<IncidentScreen> self(this);
    m_moreNotes = Scheduler::instance().singleShot(Duration::zero(), [self, from] {
        if (!self)
            return;
        const qsizetype to = std::min<qsizetype>(self->m_notes.size(), from + NotesAtOnce);
        self->m_rows.appendRows(noteRows(self->m_notes, from, to));
        self->listNotes(to);
    });
}

void IncidentScreen::setBusy(bool busy)
{
    if (busy != m_busy) {
        m_busy = busy;
        Q_EMIT busyChanged();
    }
}

QCoro::Task<void> IncidentScreen::loadTask()
{
    QPointer<IncidentScreen> self(this);
    const IncidentBinding binding = m_binding;
    auto routes = binding.routes();
    const QString id = *m_id;
    try {
        CyberIncident incident = co_await routes.incident(id);
        // Nothing can be typed before the form shows: the incident fills all of it.
        if (self)
            self->fill(incident, self->m_form);
    } catch (...) {
        devlog::failure(QStringLiteral("incident not loaded: "), std::current_exception());
        if (self) {
            self->m_message = failureText(std::current_exception(), NoAnswer);
            Q_EMIT self->changed();
        }
    }
}

QCoro::Task<bool> IncidentScreen::runBeside(Action action, QString success)
{
    QCoro::Task<bool> task = run(std::move(action), std::move(success), m_shown);
    co_return co_await std::move(task);
}

QCoro::Task<bool> IncidentScreen::run(Action action, QString success, IncidentForm basis)
{
    if (m_busy)
        co_return false;
    setBusy(true);
    QPointer<IncidentScreen> self(this);
    UiHost *host = m_host;
    const IncidentBinding binding = m_binding;
    auto routes = binding.routes();
    bool ok = false;
    try {
        CyberIncident incident = co_await action(routes);
        if (!self)
            co_return true;
        self->fill(incident, basis);
        host->snack(success);
        ok = true;
    } catch (...) {
        devlog::failure(QStringLiteral("incident action: "), std::current_exception());
        if (self)
            host->snack(failureText(std::current_exception(), NoAnswer));
    }
    if (self)
        self->setBusy(false);
    co_return ok;
}

void IncidentScreen::save()
{
    saveTask();
}

QCoro::Task<void> IncidentScreen::saveTask()
{
    if (m_form.title.trimmed().isEmpty()) {
        m_host->snack(QStringLiteral("Donnez un titre à l’incident."));
        co_return;
    }
    const bj::object f = fields();
    // Actions and texts are locals: temporaries with members inside co_await are unsafe with GCC 12.
    Action action;
    QString success;
    if (!m_incident) {
        action = [f](IncidentRoutes &r) { return r.createIncident(f); };
        success = QStringLiteral("Incident ouvert.");
    } else {
        action = [id = m_incident->id(), f](IncidentRoutes &r) { return r.updateIncident(id, f); };
        success = QStringLiteral("Incident enregistré.");
    }
    // The saved fields take the server's form of what was sent; one typed into meanwhile keeps its text.
    IncidentForm sent = m_form;
    static_cast<void>(co_await run(std::move(action), std::move(success), std::move(sent)));
}

void IncidentScreen::toggle()
{
    toggleTask();
}

QCoro::Task<void> IncidentScreen::toggleTask()
{
    if (!m_incident || m_busy)
        co_return;
    QPointer<IncidentScreen> self(this);
    const QString id = m_incident->id();
    const bool close = m_incident->open();
    if (close) {
        ConfirmRequest question { QStringLiteral("Clore ") + id + QStringLiteral(" ?"),
            QStringLiteral("L’incident reste dans le registre. Vous pourrez le rouvrir."), QStringLiteral("Clore"),
            QStringLiteral("Annuler"), false };
        const bool yes = co_await m_host->confirm(std::move(question));
        if (!yes || !self)
            co_return;
    }
    Action action = [id, close](IncidentRoutes &r) { return r.incidentStatus(id, close); };
    QString success = close ? QStringLiteral("Incident clos.") : QStringLiteral("Incident rouvert.");
    static_cast<void>(co_await self->runBeside(std::move(action), std::move(success)));
}

void IncidentScreen::markSent(int index)
{
    markSentTask(index);
}

QCoro::Task<void> IncidentScreen::markSentTask(int index)
{
    if (!m_incident || m_busy)
        co_return;
    const QList<IncidentNotice> notices = m_incident->notices();
    if (index < 0 || index >= notices.size())
        co_return;
    QPointer<IncidentScreen> self(this);
    UiHost *host = m_host;
    const QString id = m_incident->id();
    const QString stage = notices.at(index).stage();
    const QDateTime now = Scheduler::instance().now().toLocalTime();
    const QDate last = now.date();
    const auto detected = m_incident->detectedAt();
    QDate first = detected ? detected->toLocalTime().date() : now.date().addDays(-60);
    // A detection time in the future cannot push the first day past the last.
    if (first > last)
        first = last;
    const std::optional<QDate> day = co_await host->pickDate(QStringLiteral("Date d’envoi"), now.date(), first, last);
    if (!day || !self)
        co_return;
    const std::optional<QTime> time
        = co_await host->pickTime(QStringLiteral("Heure d’envoi"), QTime(now.time().hour(), now.time().minute()));
    if (!time || !self)
        co_return;
    QDateTime at(*day, QTime(time->hour(), time->minute()), Qt::LocalTime);
    // A notice cannot be recorded as sent in the future.
    if (!at.isValid() || at > now)
        at = now;
    Action action = [id, stage, at](IncidentRoutes &r) { return r.incidentSent(id, stage, at); };
    QString success = stageShort(stage) + QStringLiteral(" enregistrée.");
    static_cast<void>(co_await self->runBeside(std::move(action), std::move(success)));
}

void IncidentScreen::addNote()
{
    addNoteTask();
}

QCoro::Task<void> IncidentScreen::addNoteTask()
{
    const QString text = m_note.trimmed();
    if (text.isEmpty() || !m_incident)
        co_return;
    QPointer<IncidentScreen> self(this);
    const QString id = m_incident->id();
    Action action = [id, text](IncidentRoutes &r) { return r.incidentNote(id, text); };
    QString success = QStringLiteral("Note ajoutée.");
    const bool sent = co_await runBeside(std::move(action), std::move(success));
    // What the user wrote stays in the field until the note is stored.
    if (sent && self)
        self->setNote(QString());
}

void IncidentScreen::openDraft(int index)
{
    if (!m_incident)
        return;
    const QList<IncidentNotice> notices = m_incident->notices();
    if (index < 0 || index >= notices.size())
        return;
    UiHost *host = m_host;
    [](UiHost *host, Page page) -> QCoro::Task<void> { co_await host->push(std::move(page)); }(host,
                                    Page(QStringLiteral("DraftScreen"),
                                        std::make_unique<DraftScreen>(
                                            m_binding, *host, m_incident->id(), notices.at(index).stage())));
}

} // namespace ostrelin

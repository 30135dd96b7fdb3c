#include "incidents/incidents.h"

#include "common/lang.h"
#include "platform/plain_text.h"

namespace ostrelin {

namespace bj = json::bj;

namespace {

// Lenient readers shared by the four records: a missing or mistyped member reads as "", 0, false,
// none or an empty list.

const bj::value *member(const bj::object &o, std::string_view key)
{
    return o.if_contains(key);
}

QString text(const bj::object &o, std::string_view key, const QString &fallback = QString())
{
    const bj::value *v = member(o, key);
    return v && v->is_string() ? plaintext::shown(json::toQString(v->get_string())) : fallback;
}

qint64 integer(const bj::value *v)
{
    return json::toInt(v);
}

qint64 integer(const bj::object &o, std::string_view key)
{
    return integer(member(o, key));
}

bool truth(const bj::object &o, std::string_view key)
{
    const bj::value *v = member(o, key);
    return v && v->is_bool() && v->get_bool();
}

// Some servers send the zero time (year 1) for "never": it reads as absent.
std::optional<QDateTime> time(const bj::object &o, std::string_view key)
{
    const bj::value *v = member(o, key);
    if (!v || !v->is_string())
        return std::nullopt;
    const QDateTime t = QDateTime::fromString(json::toQString(v->get_string()), Qt::ISODateWithMs);
    if (!t.isValid() || t.toUTC().date().year() <= 1)
        return std::nullopt;
    return t.toLocalTime();
}

QStringList texts(const bj::object &o, std::string_view key)
{
    QStringList out;
    const bj::value *v = member(o, key);
    if (!v || !v->is_array())
        return out;
    for (const bj::value &e : v->get_array()) {
        if (e.is_string())
            out << plaintext::shown(json::toQString(e.get_string()));
    }
    return out;
}

// Records made from the object elements of a list, sharing the owner of the whole reply.
template <typename Record> QList<Record> records(const IncidentJson &owner, std::string_view key)
{
    QList<Record> out;
    const bj::value *v = member(*owner, key);
    if (!v || !v->is_array())
        return out;
    for (const bj::value &e : v->get_array()) {
        if (e.is_object())
            out.append(Record(IncidentJson(owner, &e.get_object())));
    }
    return out;
}

IncidentJson share(bj::object object)
{
    return std::make_shared<const bj::object>(std::move(object));
}

} // namespace

// ---- IncidentNote ----

IncidentNote::IncidentNote(bj::object object)
    : m_json(share(std::move(object)))
{ }

IncidentNote::IncidentNote(IncidentJson object)
    : m_json(std::move(object))
{ }

std::optional<QDateTime> IncidentNote::time() const
{
    return ostrelin::time(*m_json, "time");
}

QString IncidentNote::by() const
{
    return ostrelin::text(*m_json, "by");
}

QString IncidentNote::text() const
{
    return ostrelin::text(*m_json, "text");
}

// ---- IncidentNotice ----

IncidentNotice::IncidentNotice(bj::object object)
    : m_json(share(std::move(object)))
{ }

IncidentNotice::IncidentNotice(IncidentJson object)
    : m_json(std::move(object))
{ }

QString IncidentNotice::stage() const
{
    return text(*m_json, "stage");
}

std::optional<QDateTime> IncidentNotice::due() const
{
    return time(*m_json, "due");
}

std::optional<QDateTime> IncidentNotice::sentAt() const
{
    return time(*m_json, "sent_at");
}

QString IncidentNotice::sentBy() const
{
    return text(*m_json, "sent_by");
}

bool IncidentNotice::late() const
{
    return truth(*m_json, "late");
}

// ---- CyberIncident ----

CyberIncident::CyberIncident(bj::object object)
    : m_json(share(std::move(object)))
{ }

CyberIncident::CyberIncident(IncidentJson object)
    : m_json(std::move(object))
{ }

QString CyberIncident::id() const
{
    return text(*m_json, "id");
}

QString CyberIncident::title() const
{
    return text(*m_json, "title");
}

QString CyberIncident::severity() const
{
    return text(*m_json, "severity", QStringLiteral("to_qualify"));
}

QString CyberIncident::status() const
{
    return text(*m_json, "status");
}

bool CyberIncident::open() const
{
    return status() == QLatin1String("open");
}

std::optional<QDateTime> CyberIncident::detectedAt() const
{
    return time(*m_json, "detected_at");
}

std::optional<QDateTime> CyberIncident::lastSeen() const
{
    return time(*m_json, "last_seen");
}

std::optional<QDateTime> CyberIncident::closedAt() const
{
    return time(*m_json, "closed_at");
}

qint64 CyberIncident::events() const
{
    return integer(*m_json, "events");
}

qint64 CyberIncident::unblocked() const
{
    return integer(*m_json, "unblocked");
}

QString CyberIncident::openedBy() const
{
    return text(*m_json, "opened_by");
}

QString CyberIncident::engagement() const
{
    return text(*m_json, "engagement");
}

bool CyberIncident::offPerimeter() const
{
    return truth(*m_json, "off_perimeter");
}

QString CyberIncident::nature() const
{
    return text(*m_json, "nature");
}

QStringList CyberIncident::origin() const
{
    return texts(*m_json, "origin");
}

QStringList CyberIncident::systems() const
{
    return texts(*m_json, "systems");
}

QStringList CyberIncident::measures() const
{
    return texts(*m_json, "measures");
}

QList<std::pair<QString, qint64>> CyberIncident::rules() const
{
    QList<std::pair<QString, qint64>> out;
    const bj::value *v = member(*m_json, "rules");
    if (!v || !v->is_object())
        return out;
    for (const auto &kv : v->get_object())
        out.append({ plaintext::shown(json::toQString(kv.key())), integer(&kv.value()) });
    return out;
}

QList<IncidentNotice> CyberIncident::notices() const
{
    return records<IncidentNotice>(m_json, "notices");
}

QList<IncidentNote> CyberIncident::notes() const
{
    return records<IncidentNote>(m_json, "notes");
}

std::optional<IncidentNotice> CyberIncident::nextNotice() const
{
    for (const IncidentNotice &n : notices()) {
        if (!n.sentAt())
            return n;
    }
    return std::nullopt;
}

// ---- IncidentRegister ----

IncidentRegister::IncidentRegister(bj::object object)
    : m_json(share(std::move(object)))
{ }

IncidentRegister::IncidentRegister(IncidentJson object)
    : m_json(std::move(object))
{ }

bool IncidentRegister::enabled() const
{
    return truth(*m_json, "enabled");
}

bool IncidentRegister::autoOpen() const
{
    return truth(*m_json, "auto");
}

qint64 IncidentRegister::open() const
{
    return integer(*m_json, "open");
}

qint64 IncidentRegister::late() const
{
    return integer(*m_json, "late");
}

QList<CyberIncident> IncidentRegister::incidents() const
{
    return records<CyberIncident>(m_json, "incidents");
}

IncidentIntegrity IncidentRegister::integrity() const
{
    IncidentIntegrity out;
    const bj::value *v = member(*m_json, "integrity");
    if (!v || !v->is_object())
        return out;
    const bj::object &o = v->get_object();
    const bj::value *ok = member(o, "ok");
    out.ok = !(ok && ok->is_bool() && !ok->get_bool());
    out.entries = integer(o, "entries");
    out.brokenAt = integer(o, "broken_at");
    out.reason = text(o, "reason");
    return out;
}

// ---- shared vocabulary ----

QString stageShort(const QString &stage)
{
    if (stage == u"notice")
        return QStringLiteral("Notification 10 h");
    if (stage == u"declaration")
        return QStringLiteral("Déclaration 36 h");
    if (stage == u"detailed_report")
        return QStringLiteral("Rapport 72 h");
    if (stage == u"post_incident")
        return QStringLiteral("Rapport 30 jours");
    return stage;
}

QString stageLong(const QString &stage)
{
    if (stage == u"notice")
        return QStringLiteral("Notification à la Commission bancaire et à la BCEAO (10 h après la détection)");
    if (stage == u"declaration")
        return QStringLiteral("Déclaration des mesures et premier impact (36 h après la détection)");
    if (stage == u"detailed_report")
        return QStringLiteral("Rapport détaillé (72 h après la notification)");
    if (stage == u"post_incident")
        return QStringLiteral("Rapport post-incident (30 jours après le rapport détaillé)");
    return stage;
}

QString decider(const QString &name)
{
    if (name == u"dashboard")
        return QStringLiteral("le tableau de bord");
    if (name.startsWith(u"phone "))
        return QStringLiteral("le téléphone ") + name.mid(6);
    return name;
}

QString author(const QString &name)
{
    if (name == u"quellmarch")
        return QStringLiteral("Quellmarch");
    return decider(name);
}

QString integrityText(const IncidentRegister &reg)
{
    const IncidentIntegrity i = reg.integrity();
    if (i.ok)
        return QStringLiteral("Registre intact · ") + lang::fmt(i.entries) + QStringLiteral(" entrées");
    return QStringLiteral("Registre modifié à l’entrée ") + QString::number(i.brokenAt) + QStringLiteral(" : ")
        + i.reason;
}

} // namespace ostrelin

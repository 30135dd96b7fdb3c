#pragma once

#include "common/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace ostrelin {

/// Shared, immutable decoded JSON behind the incident records: a record made from a list element
/// shares the ownership of the reply it came from.
using IncidentJson = std::shared_ptr<const json::bj::object>;

/// One dated note of an incident.
class IncidentNote
{
public:
    explicit IncidentNote(json::bj::object object);
    explicit IncidentNote(IncidentJson object);

    [[nodiscard]] std::optional<QDateTime> time() const;
    [[nodiscard]] QString by() const;
    [[nodiscard]] QString text() const;
    [[nodiscard]] const json::bj::object &json() const { return *m_json; }

private:
    IncidentJson m_json;
};

/// One regulatory notice of an incident; deadlines and lateness are the server's.
class IncidentNotice
{
public:
    explicit IncidentNotice(json::bj::object object);
    explicit IncidentNotice(IncidentJson object);

    /// "notice", "declaration", "detailed_report", "post_incident" or another value.
    [[nodiscard]] QString stage() const;
    [[nodiscard]] std::optional<QDateTime> due() const;
    /// Absent while the notice has not been sent.
    [[nodiscard]] std::optional<QDateTime> sentAt() const;
    [[nodiscard]] QString sentBy() const;
    [[nodiscard]] bool late() const;
    [[nodiscard]] const json::bj::object &json() const { return *m_json; }

private:
    IncidentJson m_json;
};

/// One incident of the register.
class CyberIncident
{
public:
    explicit CyberIncident(json::bj::object object);
    explicit CyberIncident(IncidentJson object);

    [[nodiscard]] QString id() const;
    [[nodiscard]] QString title() const;
    /// "to_qualify" (also when missing or null), "minor", "significant" or "major".
    [[nodiscard]] QString severity() const;
    [[nodiscard]] QString status() const;
    /// True exactly when the status is "open".
    [[nodiscard]] bool open() const;
    [[nodiscard]] std::optional<QDateTime> detectedAt() const;
    [[nodiscard]] std::optional<QDateTime> lastSeen() const;
    [[nodiscard]] std::optional<QDateTime> closedAt() const;
    [[nodiscard]] qint64 events() const;
    [[nodiscard]] qint64 unblocked() const;
    [[nodiscard]] QString openedBy() const;
    /// Identifier of an authorised red-team mission; empty for a real incident.
    [[nodiscard]] QString engagement() const;
    [[nodiscard]] bool offPerimeter() const;
    [[nodiscard]] QString nature() const;
    [[nodiscard]] QStringList origin() const;
    [[nodiscard]] QStringList systems() const;
    [[nodiscard]] QStringList measures() const;
    /// The protection rules that fired with their counts, in the server's order.
    [[nodiscard]] QList<std::pair<QString, qint64>> rules() const;
    [[nodiscard]] QList<IncidentNotice> notices() const;
    [[nodiscard]] QList<IncidentNote> notes() const;
    /// The first notice not yet sent; none when all were sent or there are none.
    [[nodiscard]] std::optional<IncidentNotice> nextNotice() const;
    [[nodiscard]] const json::bj::object &json() const { return *m_json; }

private:
    IncidentJson m_json;
};

/// The server's integrity check of the register.
struct IncidentIntegrity
{
    /// Intact unless the server said `ok` false.
    bool ok = true;
    qint64 entries = 0;
    /// Number of the first entry that fails the check.
    qint64 brokenAt = 0;
    QString reason;
};

/// The reply of the register route.
class IncidentRegister
{
public:
    explicit IncidentRegister(json::bj::object object);
    explicit IncidentRegister(IncidentJson object);

    [[nodiscard]] bool enabled() const;
    /// A critical attack opens an incident by itself (the `auto` member).
    [[nodiscard]] bool autoOpen() const;
    /// Number of open incidents.
    [[nodiscard]] qint64 open() const;
    /// Number of notices past their deadline.
    [[nodiscard]] qint64 late() const;
    [[nodiscard]] QList<CyberIncident> incidents() const;
    [[nodiscard]] IncidentIntegrity integrity() const;
    [[nodiscard]] const json::bj::object &json() const { return *m_json; }

private:
    IncidentJson m_json;
};

/// Short label of a notice stage ("Notification 10 h", ...); another stage is shown as it is.
[[nodiscard]] QString stageShort(const QString &stage);
/// Long label of a notice stage; another stage is shown as it is.
[[nodiscard]] QString stageLong(const QString &stage);

/// Display name of whoever decided an approval: "dashboard" is the dashboard, "phone X" the phone X;
/// any other name is shown as it is.
[[nodiscard]] QString decider(const QString &name);
/// Display name of whoever opened an incident or recorded a notice: the shield itself or a decider().
[[nodiscard]] QString author(const QString &name);

/// The register's integrity line.
[[nodiscard]] QString integrityText(const IncidentRegister &reg);

} // namespace ostrelin

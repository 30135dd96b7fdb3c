#pragma once

#include "incidents/incidents.h"

#include <QDateTime>
#include <QRgb>
#include <QString>
#include <QVariantMap>

namespace ostrelin {

/// The kind filter: "mission" keeps red-team missions, "real" the others, "offp" the incidents whose
/// losses happened outside the platform; any other kind keeps everything.
[[nodiscard]] bool incidentKindMatches(const CyberIncident &incident, const QString &kind);

/// The severity chip's label ("Majeur", "Significatif", "Mineur", "À qualifier") and colour.
[[nodiscard]] QString severityLabel(const QString &severity);
[[nodiscard]] QRgb severityColor(const QString &severity);

/// The local time of `t` as year, month, day, "-", hour, minute: 20260305-1407.
[[nodiscard]] QString stamp(const QDateTime &t);

/// One incident as its tile shows it: id, title, severity (upper-cased label), severityColor, meta
/// (the second line), next (the third line, "" when every notice was sent) and nextLate.
[[nodiscard]] QVariantMap incidentTile(const CyberIncident &incident);

} // namespace ostrelin

#pragma once

#include "common/json.h"
#include "shield/models.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace ostrelin::alerts {

/// The name of this computer in lists of devices.
inline const QString thisDevice = QStringLiteral("Cet ordinateur");

/// The alert level of a shield event ("throttle", "challenge", "block", "ban", "money", "approval"), or ""
/// when the event is not worth an alert. A text member of the wrong kind fails with FormatError.
[[nodiscard]] QString classify(const ShieldEvent &event);

/// Whether this device wants alerts of `level`: the preference of the same name for the five attack
/// levels, always for "approval", never for anything else.
[[nodiscard]] bool wants(const Prefs &prefs, const QString &level);

/// Minutes of the day of an "hour:minute" text (hour 0–23, minute 0–59, either of one or more digits),
/// or -1 for anything else.
[[nodiscard]] int _minutes(const QString &text);

/// Whether `now` falls in the quiet hours, read in the zone the shield stores for this device
/// (UTC plus the preference's offset). Invalid or equal bounds mean no quiet hours.
[[nodiscard]] bool quiet(const Prefs &prefs, const QDateTime &now);

/// Whether `now` falls in the quiet hours read on the wall clock of `zone`, or of this computer's own
/// time zone when none is given, so that they keep to the clock across changes of daylight-saving time
/// (the offset stored with the preferences is that of the day they were saved).
[[nodiscard]] bool quietIn(const Prefs &prefs, const QDateTime &now, const std::optional<QTimeZone> &zone);

/// Who an event is about: "ip:" + its address, or its actor when it has no address.
[[nodiscard]] QString subjectOf(const ShieldEvent &event);

/// The eight-character request reference of an approval detail, "(request 1a2b3c4d)"; none without one.
[[nodiscard]] std::optional<QString> approvalRef(const QString &detail);

/// The text cut to its first 200 characters (code points: a character is never split).
[[nodiscard]] QString _clip(const QString &text);

/// The first 8 characters of an id longer than 8, else the id.
[[nodiscard]] QString _short(const QString &id);

/// The alert payload of a shield event at `level`, keys in the order "t", "install", "level", "actor",
/// "ip", "country", "rule", "title", "detail", "path", "enforced".
[[nodiscard]] json::bj::object alertMessage(const ShieldEvent &event, const QString &level, const QString &install);

/// The alert payload of a pending approval, keys in the order "t", "install", "level", "actor", "ip",
/// "detail", "path", "enforced".
[[nodiscard]] json::bj::object approvalMessage(const Approval &approval, const QString &install);

} // namespace ostrelin::alerts

#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace ostrelin {

/// The decimal digits of n, padded on the left with "0" to two characters at least.
[[nodiscard]] QString two(qint64 n);
/// "HH:MM" in local time; "" for none.
[[nodiscard]] QString hm(const std::optional<QDateTime> &t);
/// "DD/MM HH:MM" in local time; "" for none.
[[nodiscard]] QString dayHm(const std::optional<QDateTime> &t);
/// The platform's short time format without its seconds (some platforms' short form carries them).
[[nodiscard]] QString systemHourMinuteFormat();
/// The local time of day of `at` in the platform's format, after the platform's short date when `at`
/// falls on another day than `now`.
[[nodiscard]] QString systemDayTime(const QDateTime &at, const QDateTime &now);

} // namespace ostrelin

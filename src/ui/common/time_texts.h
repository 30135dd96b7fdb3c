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

} // namespace ostrelin

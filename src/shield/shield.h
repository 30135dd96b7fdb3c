#pragma once

#include "common/json.h"

#include <QString>

namespace ostrelin {

/// One paired shield or Skerra account, as stored in the secure store's "shields" entry.
struct Shield
{
    QString id;
    QString url;
    QString name;
    QString install_id;
    QString device_id;
    QString key;
    QString kind = QStringLiteral("shield");

    /// Reads one stored element; FormatError when `id`, `url` or `key` is missing or not a text.
    [[nodiscard]] static Shield fromJson(const json::bj::value &value);
    /// The object with the seven keys in their stored order, empty texts included.
    [[nodiscard]] json::bj::object toJson() const;

    /// `name`, else `install_id`, else the host of `url`.
    [[nodiscard]] QString label() const;
    /// True for a Skerra account.
    [[nodiscard]] bool cloud() const { return kind == QLatin1String("cloud"); }
    /// The small product label shown on cards.
    [[nodiscard]] QString product() const { return cloud() ? QStringLiteral("Skerra") : QStringLiteral("Ostrelin"); }

    friend bool operator==(const Shield &, const Shield &) = default;
};

} // namespace ostrelin

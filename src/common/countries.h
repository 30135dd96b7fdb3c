#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ostrelin {

/// The flag emoji of a two-letter country code: each character (upper-cased) shifted onto the
/// regional indicator symbols, so "fr" and "FR" both give U+1F1EB U+1F1F7. Any other length, or
/// none, gives "". Two characters that are not letters are shifted the same way, unchecked.
[[nodiscard]] QString flag(const std::optional<QString> &code);

/// The French name of a country or region code; the code itself when the table does not know it,
/// "" for none or "". The lookup is case-sensitive (servers send upper-case codes).
[[nodiscard]] QString countryName(const std::optional<QString> &code);

/// Every code of the name table, in table order.
[[nodiscard]] QStringList countryCodes();

} // namespace ostrelin

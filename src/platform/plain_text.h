#pragma once

#include <QString>

namespace ostrelin::plaintext {

/// The controls that reorder bidirectional text around them: the embeddings and overrides
/// U+202A–U+202E and the isolates U+2066–U+2069.
[[nodiscard]] constexpr bool isBidiControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

/// Text that came from a shield, an account or a push, as the program shows it: each bidirectional
/// control is written out as its visible escape ("\u202E"), so that no server text can reorder what
/// the user reads (a payee spelt backwards, a requester disguised) in itself or around it. Every
/// other character stays as it is; text without such controls comes back unchanged.
[[nodiscard]] QString shown(const QString &text);

/// A line for the developer log: as `shown`, and every other control character (C0, DEL, C1, the
/// line and paragraph separators) escaped the same way, so that one entry stays one plain line.
[[nodiscard]] QString logged(const QString &text);

} // namespace ostrelin::plaintext

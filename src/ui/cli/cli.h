#pragma once

#include <QString>

namespace ostrelin::cli {

/// True when `argument`, the first one after the program's name, names a command that runs without a
/// window: "list", "status", "watch" or "history".
[[nodiscard]] bool isCommand(const QString &argument);

/// The commands as the program's --help lists them, after its options.
[[nodiscard]] QString helpText();

/// Runs the command that argv[1] names in a QCoreApplication of its own: no display, no QML, and no
/// claim on the program's one-instance name, so it runs beside the window. It reads the pairings from
/// the secret store as the window does. Returns the exit status: 0 done (for status: every pairing
/// reachable), 1 a pairing is not reachable, 2 a wrong command line or a secret store that cannot be read.
[[nodiscard]] int run(int &argc, char **argv);

} // namespace ostrelin::cli

#pragma once

#include "alerts/alert_history.h"
#include "common/json.h"
#include "common/notifications.h"
#include "platform/http_client.h"
#include "shield/shield.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace ostrelin::cli {

/// One headline figure of a pairing's overview: its key in the JSON output, its words in the text.
struct Figure
{
    QString key;
    QString label;
    qint64 value = 0;
};

/// What one reach of a pairing found. Never holds the pairing's key.
struct PairingStatus
{
    QString id;
    QString kind;
    QString label;
    QString url;
    /// The pairing answered its overview with its key.
    bool reachable = false;
    /// It answered 401: this computer was removed from it (and so it is not reachable either).
    bool revoked = false;
    /// It answered, but with an overview this program cannot read (a member of the wrong kind, or no JSON
    /// object at all); no figure is told, and it does not count as reachable.
    bool unreadable = false;
    /// Why it is not reachable; empty when it is.
    QString error;
    /// A shield's protection mode ("enforce" or another value); none for an account or without overview.
    std::optional<QString> mode;
    /// The overview's headline figures, in their output order; empty when the server has no overview.
    QList<Figure> figures;
};

/// The pairing as the command line shows it: id, kind, label and an address stripped of any user info.
[[nodiscard]] PairingStatus describePairing(const Shield &entry);

/// Asks the pairing for its overview once, on a client of its own from `clients` that it closes. Never throws:
/// every failure is told in the result.
[[nodiscard]] QCoro::Task<PairingStatus> reach(Shield entry, HttpClientFactory clients);

/// `text` with every control character (line ends and terminal escapes included) replaced by a space,
/// so that what a server or a keyring holds can neither break a line nor drive the terminal.
[[nodiscard]] QString printable(const QString &text);

/// One line per pairing: id, kind, label, address, separated by tabs.
[[nodiscard]] QString listText(const QList<Shield> &entries);
/// {"pairings":[{"id","kind","label","url"}...]} and a line end.
[[nodiscard]] QByteArray listJson(const QList<Shield> &entries);

/// One line per pairing with its state and figures.
[[nodiscard]] QString statusText(const QList<PairingStatus> &statuses);
/// {"all_reachable":bool,"pairings":[{"id","kind","label","url","reachable","revoked","unreadable","error",
/// "overview"}...]} and a line end.
[[nodiscard]] QByteArray statusJson(const QList<PairingStatus> &statuses);
/// 0 when every pairing is reachable (none stored included), 1 otherwise.
[[nodiscard]] int statusExitCode(const QList<PairingStatus> &statuses);

/// One alert on one line: its time, title and body. FormatError when the payload cannot be described.
[[nodiscard]] QString alertText(const notifications::Payload &payload, const QDateTime &at);
/// One alert as one compact JSON object and a line end; FormatError as alertText.
[[nodiscard]] QByteArray alertJson(const Shield &entry, const notifications::Payload &payload, const QDateTime &at);

/// One line per alert of the history, newest first: its time, pairing, whether it was shown (and opened)
/// or why it was held, title and body, separated by tabs.
[[nodiscard]] QString historyText(const QList<AlertRecord> &records);
/// {"alerts":[{"time","id","label","level","title","body","shown","opened","reason","why"}...]} and a line end.
[[nodiscard]] QByteArray historyJson(const QList<AlertRecord> &records);

} // namespace ostrelin::cli

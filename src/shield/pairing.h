#pragma once

#include "common/json.h"
#include "platform/http_client.h"
#include "platform/scheduler.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace ostrelin::pairing {

/// A pairing code after every check.
struct PairPayload
{
    /// Base URL of the shield's API or of the Skerra service, without trailing "/".
    QString url;
    /// The one-time code (32 characters).
    QString code;
    QString name;
    QString install;
    /// "cloud" for a Skerra account, otherwise "shield".
    QString kind = QStringLiteral("shield");

    [[nodiscard]] bool cloud() const { return kind == QLatin1String("cloud"); }
    friend bool operator==(const PairPayload &, const PairPayload &) = default;
};

/// Normalises pasted or scanned text: typographic double quotes made straight, white space trimmed,
/// and the part from the first "{" to the last "}" kept when there is one.
[[nodiscard]] QString pairText(const QString &text);

/// True when pairText(text) is a JSON object with `v` 1 and a text `c`; decides only whether a paste
/// field is prefilled.
[[nodiscard]] bool looksLikePairCode(const QString &text);

/// The full check of a pairing code; FormatError with the message to show otherwise.
[[nodiscard]] PairPayload parsePairPayload(const QString &text);

/// True for an https URL with a host.
[[nodiscard]] bool allowedUrl(const QUrl &uri);

/// Sent as `platform` in the pairing call.
[[nodiscard]] QString platformName();
/// The device name proposed to the user.
[[nodiscard]] QString deviceLabel();
/// "This device" inside sentences.
[[nodiscard]] QString deviceNoun();
/// Title of the paste dialog.
[[nodiscard]] QString pasteLabel();

/// Limit for the whole answer of the pairing call.
inline constexpr Duration PairTimeout = 15s;

/// Trades a pairing code for an access key: POST url + "/api/pair" on a client of its own from
/// `clients`, closed when the call ends whatever the outcome. `publicKey` is the 32-byte X25519 public key of the
/// pairing's device key. Returns the answer object (`device`, `install`, `key`); raises ApiException for a refused
/// code, FormatError for an answer that is not JSON, TimeoutError after PairTimeout, or the client's error.
[[nodiscard]] QCoro::Task<json::bj::object> pair(HttpClientFactory clients, PairPayload payload, QByteArray publicKey,
    QString name, QString platform, QString pushToken);

} // namespace ostrelin::pairing

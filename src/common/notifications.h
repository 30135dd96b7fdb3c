#pragma once

#include "common/json.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <string_view>

namespace ostrelin::notifications {

/// One alert as pushes, the desktop watchers and the in-app banner share it: text keys ("t", "install",
/// "level", "count", "shields", "title", "detail", "country", "ip", "actor", "rule", "path", "enforced",
/// "levels", "countries") to JSON values. Keys outside that list are carried along and never read.
using Payload = json::bj::object;

/// What a payload says to the user.
struct Described
{
    QString title;
    QString body;
    friend bool operator==(const Described &, const Described &) = default;
};

/// The French title and body of a payload, whatever the application language; only the "health" kind (a
/// pairing that stopped answering, answers again, or removed this computer) follows the language.
/// A listed key of the wrong type fails with FormatError (the caller shows nothing for that payload);
/// a missing or null key reads as its default.
[[nodiscard]] Described describe(const Payload &payload);

/// Fails with FormatError unless every listed key that is present (and not null) has its listed type:
/// texts, a number for "count" and "shields", a truth value for "enforced", objects of numbers for "levels" and
/// "countries".
void checkPayload(const Payload &payload);

/// The text under `key`: "" when missing or null, FormatError when it holds another kind.
[[nodiscard]] QString payloadText(const Payload &payload, std::string_view key);

/// The payload's kind ("t"); none when missing or null, FormatError when not a text.
[[nodiscard]] std::optional<QString> payloadKind(const Payload &payload);

/// A JSON number in its plain decimal form (no grouping); integral reals are written without a fraction.
[[nodiscard]] QString numberText(const json::bj::value &number);

/// The French outcome of an attack level: "ban" gives "bannie", "block" "bloquée", "challenge"
/// "mise au défi", "throttle" "ralentie", "money" "fraude au paiement"; other levels unchanged.
[[nodiscard]] QString _levelFr(const QString &level);

/// Held-back alerts by level, highest count first (ties in the object's order), as
/// "9 bannies, 4 bloquées". Unknown levels are written as their key. FormatError for a non-number count.
[[nodiscard]] QString _levelsFr(const json::bj::object &counts);
/// The English outcome of an attack level: "banned", "blocked", "challenged", "slowed", "payment
/// fraud"; other levels unchanged.
[[nodiscard]] QString levelEn(const QString &level);
/// `_levelsFr`, or in English ("9 banned, 4 blocked") when the application language is English.
[[nodiscard]] QString levelsText(const json::bj::object &counts);
/// "12 boucliers", "2 comptes Skerra", "10 boucliers et 2 comptes Skerra" in the application language:
/// the pairings a summary across pairings names, each kind for what it is.
[[nodiscard]] QString pairingsText(qint64 shields, qint64 accounts);

/// Milliseconds since the epoch of `now` modulo 2^31: the identifier a system notification shown at `now`
/// takes unless the run already gave that one (see NotificationIds).
[[nodiscard]] qint64 notificationId(const QDateTime &now);

/// Hands out the identifiers of the system notifications of one run. A notification service replaces a
/// notification by a later one of the same identifier, so no two alerts may share one by chance: each
/// takes the millisecond of its time (notificationId), or, when the run already went that far (alerts of
/// the same millisecond, a clock set back), the one after the last it gave. Identifiers thus only move
/// forward round the 2^31 cycle and repeat only after more than 24 days of a run.
class NotificationIds
{
public:
    [[nodiscard]] qint64 next(const QDateTime &now);

    /// The identifiers of the running program.
    static NotificationIds &instance();

private:
    std::optional<qint64> m_last;
};

} // namespace ostrelin::notifications

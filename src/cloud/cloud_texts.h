#pragma once

#include "cloud/live_event.h"

#include <QDateTime>
#include <QRgb>
#include <QString>

#include <optional>
#include <utility>

namespace ostrelin {

/// Title and body of a live notice's banner: in French the notification texts of its push
/// payload, in English texts of its own.
[[nodiscard]] std::pair<QString, QString> noticeText(const LiveNotice &notice);
/// Dot colour of a live notice's banner.
[[nodiscard]] QRgb noticeColor(const LiveNotice &notice);

/// Badge text of a project's scan, from its `state` and `verdict`.
[[nodiscard]] QString verdictFr(const QString &state, const QString &verdict);
/// Badge colour of a scan verdict (whatever the state).
[[nodiscard]] QRgb verdictColor(const QString &verdict);
/// How 30 days of attempts compare with the 30 days before; none when `previous` is unknown.
[[nodiscard]] std::optional<QString> compareFr(qint64 attempts, std::optional<qint64> previous);
/// When the free quota runs out at the current pace; none without a quota or a readable date.
[[nodiscard]] std::optional<QString> forecastFr(qint64 quota, const std::optional<QString> &date);
/// `fmt(n)`, a space, and `one` below 2, else `many`.
[[nodiscard]] QString plural(qint64 n, const QString &one, const QString &many);
/// A requests-per-second figure: "0", one decimal below 10, a whole number from 10.
[[nodiscard]] QString rateFmt(double x);

/// The sentence of an app's health card, from its health `code` ("ok", "errors", "down",
/// "idle"), its errors of the last hour and the project's upstream address.
[[nodiscard]] QString healthSentence(const QString &code, qint64 errors1h, const QString &upstream);
/// Masculine French badge word of an attack outcome (attackers, recent attacks).
[[nodiscard]] QString outcomeBadgeFr(const QString &outcome);
/// Badge colour of an attack outcome.
[[nodiscard]] QRgb outcomeColor(const QString &outcome);

/// Local time as HH:mm:ss.
[[nodiscard]] QString clock(const QDateTime &t);
/// Badge word of a live row's outcome, in the application language.
[[nodiscard]] QString liveOutcome(const QString &outcome);
/// The live card's connection line for a live state.
[[nodiscard]] QString liveStateText(const QString &state);

} // namespace ostrelin

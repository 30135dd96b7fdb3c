#pragma once

#include "cloud/cloud_models.h"

#include <QDateTime>
#include <QList>
#include <QRgb>
#include <QString>

#include <optional>

namespace ostrelin {

/// Attacks on the live app that aim at a CI finding.
class CiAttack : public CloudRecord
{
public:
    using CloudRecord::CloudRecord;
    /// Attempts.
    [[nodiscard]] qint64 count() const;
    [[nodiscard]] qint64 days() const;
    /// Number of attacking addresses.
    [[nodiscard]] qint64 ips() const;
    /// Time of the last attempt.
    [[nodiscard]] std::optional<QDateTime> last() const;
    /// Attack name in French.
    [[nodiscard]] QString fr() const;
    /// Attack name in English.
    [[nodiscard]] QString en() const;
    /// The attack name in the application language.
    [[nodiscard]] QString label() const;
    /// An example path.
    [[nodiscard]] QString path() const;
};

/// One finding of a CI report.
class CiFinding : public CloudRecord
{
public:
    using CloudRecord::CloudRecord;
    /// French word: "critique", "élevé", "moyen", "faible"; anything else is info.
    [[nodiscard]] QString severity() const;
    /// Title, detail and fix in the application language: the English ones when present, else the French.
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString detail() const;
    [[nodiscard]] QString fix() const;
    /// The finding's own (French) texts.
    [[nodiscard]] QString ownTitle() const;
    [[nodiscard]] QString ownDetail() const;
    [[nodiscard]] QString ownFix() const;
    /// The English texts; empty when absent.
    [[nodiscard]] json::bj::object en() const;
    [[nodiscard]] QString file() const;
    [[nodiscard]] qint64 line() const;
    [[nodiscard]] QString route() const;
    [[nodiscard]] QString code() const;
    /// Attacks aiming at it right now, when any.
    [[nodiscard]] std::optional<CiAttack> attack() const;
    /// The severity before attacks raised it; "" when not raised.
    [[nodiscard]] QString raisedFrom() const;
};

/// One CI scan report, or its summary in the list of reports.
class CiReport : public CloudRecord
{
public:
    using CloudRecord::CloudRecord;
    [[nodiscard]] qint64 id() const;
    /// "BLOQUÉ", "À CORRIGER", "OK" or another word.
    [[nodiscard]] QString verdict() const;
    /// The report blocks the merge.
    [[nodiscard]] bool blocked() const;
    /// The count of one severity key ("critical", "high", "medium", "low", "info"); 0 when absent.
    [[nodiscard]] qint64 count(std::string_view key) const;
    /// In summaries: findings under attack.
    [[nodiscard]] qint64 attacked() const;
    /// Findings that attacks target right now.
    [[nodiscard]] qint64 attackedNow() const;
    [[nodiscard]] QString repo() const;
    [[nodiscard]] QString branch() const;
    [[nodiscard]] QString review() const;
    [[nodiscard]] QString commit() const;
    /// When the report arrived.
    [[nodiscard]] std::optional<QDateTime> created() const;
    /// Issues already present before the base branch, not shown.
    [[nodiscard]] qint64 existingBeforeBase() const;
    [[nodiscard]] qint64 inTestFiles() const;
    /// Issues set aside by the ignore file.
    [[nodiscard]] qint64 ignored() const;
    /// Issues dropped beyond the server's limit.
    [[nodiscard]] qint64 truncated() const;
    /// Object entries of "findings", in the server's order.
    [[nodiscard]] QList<CiFinding> findings() const;
};

/// The CI scan state of one app.
class CiView : public CloudRecord
{
public:
    using CloudRecord::CloudRecord;
    /// The app has a CI key.
    [[nodiscard]] bool hasKey() const;
    /// Text shown after an ellipsis to identify the key.
    [[nodiscard]] QString keyHint() const;
    [[nodiscard]] std::optional<QDateTime> keyCreated() const;
    /// Time of the last report sent with the key.
    [[nodiscard]] std::optional<QDateTime> keyLastUsed() const;
    [[nodiscard]] std::optional<CiReport> latest() const;
    /// Report summaries in the server's order.
    [[nodiscard]] QList<CiReport> reports() const;
    /// The Skerra address the CI must call.
    [[nodiscard]] QString cloudUrl() const;
};

/// The verdict word in the application language; unknown words unchanged.
[[nodiscard]] QString ciVerdict(const QString &verdict);
/// Red for a blocking report, green for "OK", amber otherwise.
[[nodiscard]] QRgb ciVerdictColor(const CiReport &report);
/// "2 élevé · 1 info", or "Aucun problème".
[[nodiscard]] QString ciCounts(const CiReport &report);
/// A finding severity's label in the application language.
[[nodiscard]] QString ciSeverity(const QString &severity);
/// A finding severity's colour; none means the theme's outline colour.
[[nodiscard]] std::optional<QRgb> ciSeverityColor(const QString &severity);
/// The notes about issues not shown, joined by a space; "" when there are none.
[[nodiscard]] QString ciNotes(const CiReport &report);
/// The warning line of a finding under attack; the age is measured against the scheduler's clock.
[[nodiscard]] QString ciAttackLine(const CiAttack &attack);

} // namespace ostrelin

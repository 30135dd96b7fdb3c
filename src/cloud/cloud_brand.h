#pragma once

#include "cloud/cloud_models.h"

#include <QDateTime>
#include <QList>
#include <QRgb>
#include <QString>

#include <optional>

namespace ostrelin {

/// One finding of the brand watch: a look-alike domain, or public code that names the site.
class BrandHit : public CloudRecord
{
public:
    using CloudRecord::CloudRecord;
    /// Finding id for the decide and evidence calls.
    [[nodiscard]] qint64 id() const;
    /// "leak" (public code), "ct" (certificate transparency), anything else a registration.
    [[nodiscard]] QString source() const;
    [[nodiscard]] bool isLeak() const { return source() == QLatin1String("leak"); }
    [[nodiscard]] QString domain() const;
    /// Page title of a domain, file title of a leak.
    [[nodiscard]] QString title() const;
    /// "high", "medium", anything else low.
    [[nodiscard]] QString risk() const;
    /// "new", "watch" or "dismissed".
    [[nodiscard]] QString state() const;
    /// The domain no longer answers.
    [[nodiscard]] bool gone() const;
    /// Per cent likeness of its page to the app's site.
    [[nodiscard]] qint64 similarity() const;
    /// Its page asks for a password.
    [[nodiscard]] bool password() const;
    /// Mail servers, when it can receive mail.
    [[nodiscard]] QString mx() const;
    [[nodiscard]] QString ips() const;
    [[nodiscard]] QString registrar() const;
    /// Registration date as the server wrote it.
    [[nodiscard]] QString createdOn() const;
    [[nodiscard]] std::optional<QDateTime> firstSeen() const;
    /// Comma-separated change codes since the last look.
    [[nodiscard]] QString change() const;
    [[nodiscard]] std::optional<QDateTime> changedAt() const;
    /// Kind of secret found in a leaked file.
    [[nodiscard]] QString secret() const;
    /// Listed without "show all": not low risk, not dismissed, not gone.
    [[nodiscard]] bool matters() const;
};

/// The brand watch of one app.
class BrandView : public CloudRecord
{
public:
    using CloudRecord::CloudRecord;
    /// The app runs on a shared domain: nothing of its own to watch.
    [[nodiscard]] bool shared() const;
    /// The domain watched.
    [[nodiscard]] QString target() const;
    /// Earliest time a manual search may start again.
    [[nodiscard]] std::optional<QDateTime> nextManual() const;
    /// The leak search is not turned on.
    [[nodiscard]] bool leaksOff() const;
    /// The current or last search; empty when absent.
    [[nodiscard]] json::bj::object run() const;
    [[nodiscard]] bool running() const;
    [[nodiscard]] std::optional<QDateTime> finished() const;
    /// Domains checked by the search.
    [[nodiscard]] qint64 checked() const;
    /// "error" when the certificate transparency search failed that day.
    [[nodiscard]] QString ct() const;
    [[nodiscard]] qint64 high() const;
    [[nodiscard]] qint64 medium() const;
    [[nodiscard]] qint64 low() const;
    [[nodiscard]] qint64 dismissed() const;
    /// Object entries of "hits", in the server's order.
    [[nodiscard]] QList<BrandHit> hits() const;
};

/// A ready-made takedown or removal request.
class BrandEvidence : public CloudRecord
{
public:
    using CloudRecord::CloudRecord;
    /// The abuse address; "" when none was found.
    [[nodiscard]] QString to() const;
    [[nodiscard]] QString subject() const;
    [[nodiscard]] QString text() const;
};

/// The hits a brand list shows, and how many the filter left out.
struct BrandListing
{
    QList<BrandHit> hits;
    /// Hits that do not matter while "show all" is off (the card cap is not counted).
    qsizetype hidden = 0;
};

/// Every hit with `showAll` (at most 300), else those that matter (at most 30), in the server's order.
[[nodiscard]] BrandListing brandListed(const BrandView &view, bool showAll);

/// The one-line verdict under a finding's domain, in the application language.
[[nodiscard]] QString brandLine(const BrandHit &hit);
/// Change codes ("ip,mx") translated and joined with ", "; unknown codes stay as they are.
[[nodiscard]] QString _changeText(const QString &change);
/// Name of a kind of leaked secret; an unknown code stays as it is.
[[nodiscard]] QString _secretText(const QString &code);
/// The risk label of a finding card.
[[nodiscard]] QString _riskText(const QString &risk);
/// The risk label's colour; none means the theme's outline colour.
[[nodiscard]] std::optional<QRgb> _riskColor(const QString &risk);

} // namespace ostrelin

// Arbitrary JSON into every accessor of the Skerra records and the texts built from them.
// Making a record may fail with FormatError, where a strict member has the wrong kind, and with nothing
// else; reading a record that was made never fails.
#include "cloud/cloud_brand.h"
#include "cloud/cloud_code.h"
#include "cloud/cloud_models.h"
#include "common/lang.h"
#include "platform/errors.h"

#include <cstddef>
#include <cstdint>
#include <optional>

using namespace ostrelin;
namespace bj = ostrelin::json::bj;

namespace {

// Unsigned, so that folding in the saturated counts the records give (qint64 max, min) wraps
// instead of overflowing: the harness must not be the undefined behaviour it looks for.
volatile quint64 g_sink = 0;

void fold(qint64 n)
{
    g_sink = g_sink + quint64(n);
}

void useOne(const QString &s)
{
    fold(s.size());
}
void useOne(qint64 n)
{
    fold(n);
}
void useOne(bool b)
{
    fold(b ? 1 : 0);
}
void useOne(const std::optional<qint64> &n)
{
    fold(n.value_or(0));
}
void useOne(const std::optional<QDateTime> &t)
{
    fold(t ? t->toSecsSinceEpoch() % 7 : 0);
}

/// Reads each value separately: a sum of counts taken here could itself overflow.
template <typename... T> void use(const T &...values)
{
    (useOne(values), ...);
}

/// The record made of `o`, or none when it refuses the object (FormatError, the one way it may).
template <typename Record> std::optional<Record> madeOf(const bj::object &o)
{
    try {
        return Record(o);
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

void scan(const CloudScan &s)
{
    use(s.state());
    use(s.verdict());
    use(s.error());
    use(s.critical(), s.high(), s.medium());
}

void project(const bj::object &o)
{
    const std::optional<CloudProject> made = madeOf<CloudProject>(o);
    if (!made)
        return;
    const CloudProject &p = *made;
    use(p.id());
    use(p.appUrl());
    use(p.host());
    use(p.mode());
    use(p.isProtected());
    use(p.requests(), p.blocked());
    use(p.quota());
    use(p.overQuota() || p.nearQuota() || p.alerts() || p.originOk());
    use(p.origin());
    use(p.upstream());
    use(p.noSupabase());
    for (auto read : { &CloudProject::domain, &CloudProject::domainState, &CloudProject::domainNote,
             &CloudProject::abuseContact, &CloudProject::siteUrl, &CloudProject::proofTxt, &CloudProject::proofValue,
             &CloudProject::proofUrl, &CloudProject::edgeUrl, &CloudProject::cname })
        use((p.*read)());
    scan(p.scan());
    for (const Finding &f : p.findings())
        use(f.severity(), f.title(), f.detail(), f.fix());
}

void overview(const bj::object &o)
{
    const CloudOverview v(o);
    use(v.hasTotals());
    use(v.requests(), v.blocked(), v.attempts());
    use(v.previous());
    for (const OverviewApp &a : v.apps()) {
        use(a.id());
        use(a.attempts());
        use(a.previous());
        use(a.health());
        for (qint64 n : a.spark())
            use(n);
        use(a.quota());
        use(a.quotaDate().value_or(QString()));
    }
}

void activity(const bj::object &o)
{
    const std::optional<Activity> made = madeOf<Activity>(o);
    if (!made)
        return;
    const Activity &a = *made;
    for (qint64 n : a.days())
        use(n);
    use(a.total());
    use(a.previous());
    for (const TrafficDay &d : a.traffic())
        use(d.requests(), d.blocked(), d.errors());
    for (const AttackFamily &f : a.families()) {
        use(f.code());
        use(f.fr());
        use(f.count());
    }
    for (qint64 n : a.hours())
        use(n);
    for (const auto &[path, n] : a.topPaths()) {
        use(path);
        use(n);
    }
    for (const TopIp &ip : a.topIps()) {
        use(ip.ip());
        use(ip.country());
        use(ip.attempts());
        use(ip.last());
        use(ip.outcome());
    }
    for (const auto &[country, n] : a.countries()) {
        use(country);
        use(n);
    }
    for (const Incident &i : a.incidents()) {
        use(i.time().isValid());
        use(i.attempts());
        for (auto read : { &Incident::ip, &Incident::country, &Incident::path, &Incident::outcome, &Incident::text })
            use((i.*read)());
    }
    if (const auto q = a.quota()) {
        use(q->quota());
        use(q->date());
    }
    if (const auto h = a.health()) {
        use(h->loaded() || h->upstreamDown());
        use(h->errors1h(), h->p50(), h->p95());
        use(h->code());
    }
}

void brand(const bj::object &o)
{
    const BrandView v(o);
    use(v.shared() || v.leaksOff() || v.running());
    use(v.target());
    use(v.nextManual());
    use(v.finished());
    use(v.checked(), v.high(), v.medium(), v.low(), v.dismissed());
    use(v.ct());
    use(qint64(brandListed(v, false).hidden), qint64(brandListed(v, true).hits.size()));
    for (const BrandHit &h : v.hits()) {
        use(h.id(), h.similarity());
        use(h.domain(), h.title(), h.risk(), h.state(), h.registrar(), h.createdOn());
        use(h.firstSeen());
        use(h.changedAt());
        use(brandLine(h));
        use(_changeText(h.change()));
        use(_riskText(h.risk()));
        use(qint64(_riskColor(h.risk()).value_or(0)));
    }
    const BrandEvidence e(o);
    use(e.to(), e.subject(), e.text());
}

void report(const CiReport &r)
{
    use(r.id(), r.attacked(), r.attackedNow(), r.count("high"));
    use(r.repo(), r.branch(), r.review(), r.commit());
    use(r.created());
    use(ciVerdict(r.verdict()));
    use(qint64(ciVerdictColor(r)));
    use(ciCounts(r));
    use(ciNotes(r));
    for (const CiFinding &f : r.findings()) {
        use(f.title(), f.detail(), f.fix(), f.file(), f.route(), f.code());
        use(f.line());
        use(ciSeverity(f.severity()), ciSeverity(f.raisedFrom()));
        use(qint64(ciSeverityColor(f.severity()).value_or(0)));
        if (const auto a = f.attack()) {
            use(ciAttackLine(*a));
            use(a->last());
        }
    }
}

void ci(const bj::object &o)
{
    const CiView v(o);
    use(v.hasKey());
    use(v.keyHint(), v.cloudUrl());
    use(v.keyCreated());
    use(v.keyLastUsed());
    if (const auto l = v.latest())
        report(*l);
    for (const CiReport &r : v.reports())
        report(r);
    report(CiReport(o));
}

void everything(const bj::object &o)
{
    project(o);
    overview(o);
    activity(o);
    brand(o);
    ci(o);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto value = json::parse(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!value || !value->is_object())
        return 0;
    for (const char *lang : { "fr", "en" }) {
        AppLang::instance().setValue(QString::fromLatin1(lang));
        everything(value->get_object());
        // Members that are objects are the parts records are built from: read them as whole records too.
        for (const auto &kv : value->get_object()) {
            if (kv.value().is_object())
                everything(kv.value().get_object());
        }
    }
    AppLang::instance().setValue(QStringLiteral("fr"));
    return 0;
}

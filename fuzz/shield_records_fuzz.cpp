// Every shield record over arbitrary JSON: making one may fail with FormatError and nothing else, reading
// one that was made never fails, and the preferences must read back what they write.
#include "common/json.h"
#include "shield/models.h"
#include "platform/errors.h"

#include <cstdint>
#include <cstdlib>

using namespace ostrelin;
namespace bj = boost::json;

namespace {

template <typename F> void guarded(F &&f)
{
    try {
        f();
    } catch (const FormatError &) { }
}

void records(const bj::object &o)
{
    const ShieldEvent e(o);
    guarded([&] {
        (void)eventTitle(e);
        (void)e.strong();
        (void)e.kind(), (void)e.action(), (void)e.title(), (void)e.rule(), (void)e.severity();
        (void)e.actor(), (void)e.ip(), (void)e.country(), (void)e.method(), (void)e.path();
        (void)e.detail(), (void)e.engagement();
    });
    (void)e.time(), (void)e.enforced();

    // A record may refuse the object when it is made; one that was made reads without failing.
    guarded([&] {
        const Overview ov(o);
        (void)ov.requests(), (void)ov.blocked(), (void)ov.challenged(), (void)ov.throttled();
        (void)ov.rateLimited(), (void)ov.bansActive(), (void)ov.money(), (void)ov.actors();
        (void)ov.mode(), (void)ov.uptime(), (void)ov.version();
        (void)ov.network(), (void)ov.latest(), (void)ov.updateAvailable();
    });

    guarded([&] {
        const GeoData g(o);
        (void)g.enabled(), (void)g.release();
        for (const auto &c : g.countries())
            (void)c.total(), (void)c.actors(), (void)c.country();
    });

    const Approvals a(o);
    (void)a.enabled(), (void)a.readable(), (void)a.problem();
    if (a.readable()) {
        for (const auto &item : a.items()) {
            (void)item.result(), (void)item.expires(), (void)item.created(), (void)item.amount();
            (void)item.id(), (void)item.ip(), (void)item.path(), (void)item.status(), (void)item.detail();
            (void)item.decidedBy(), (void)item.method(), (void)item.user(), (void)item.pending();
        }
        (void)a.pending(), (void)a.pendingCount();
    } else {
        guarded([&] {
            (void)a.items();
            std::abort();
        });
    }

    guarded([&] {
        const IssuerHealth i(o);
        (void)i.checks(), (void)i.failed(), (void)i.users(), (void)i.lastPush(), (void)i.enforcing();
        (void)i.enabled(), (void)i.reason(), (void)i.reasonKey();
    });

    guarded([&] {
        const InternalNet n(o);
        (void)n.cidrs(), (void)n.learning(), (void)n.learnUntil(), (void)n.requests();
        (void)n.id(), (void)n.name(), (void)n.onDeviation(), (void)n.uaFamilies(), (void)n.pathPrefixes();
    });

    guarded([&] {
        const Ban b(o);
        (void)b.manual(), (void)b.until(), (void)b.actor(), (void)b.country(), (void)b.reason();
    });

    guarded([&] {
        const Actor ac(o);
        (void)ac.requests(), (void)ac.lastSeen(), (void)ac.score();
        (void)ac.actor(), (void)ac.country(), (void)ac.bannedFor(), (void)ac.level();
    });

    guarded([&] {
        const Prefs p = Prefs::fromJson(o);
        if (Prefs::fromJson(p.toJson()) != p)
            std::abort();
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // The raw bytes also go through the text conversions.
    const QString asText = QString::fromUtf8(text.data(), qsizetype(text.size()));
    (void)models::parseIsoTime(asText);
    (void)models::duration(asText);

    const auto v = json::parse(text);
    if (!v)
        return 0;
    (void)models::asInt(*v), (void)models::asReal(*v), (void)models::asTime(*v), (void)models::asTimeNotZero(*v);
    guarded([&] { (void)models::asCounts(*v); });
    if (const auto *o = v->if_object())
        records(*o);
    if (const auto *a = v->if_array()) {
        for (const auto &e : *a) {
            if (const auto *o = e.if_object())
                records(*o);
        }
    }
    return 0;
}

// The stream events' JSON reader (JsonIndex, over simdjson's On-Demand front end, with its index of
// the values) beside simdjson 3.0's front ends used directly on the same event, each doing what
// the program needs of every event: the whole document checked (strict JSON, UTF-8) and the eight
// fields the alert rules and texts read taken out as text. simdjson's On-Demand front end checks a
// value only as it is walked, so it walks every member (strings decoded, which is what checks their
// escapes); its padded copy of the text is counted, as a stream's line would need one. simdjson's
// DOM front end (a whole tree) is timed as well.
//
//   build/bench/json_simdjson
#include "common/json_index.h"

#include <benchmark/benchmark.h>

#include <simdjson.h>

#include <QByteArray>

#include <array>
#include <string_view>

using namespace ostrelin;

namespace {

const QByteArray Event = R"({"kind":"signal","action":"block","title":"SQL injection attempt",)"
                         R"("rule":"sqli-union-select","severity":"high","actor":"ip:203.0.113.7",)"
                         R"("ip":"203.0.113.7","country":"FR","method":"POST",)"
                         R"("path":"/api/v1/payments/transfer?id=100007","detail":"union select in parameter amount",)"
                         R"("engagement":"","time":"2026-03-14T09:00:00.123Z","enforced":true})";

constexpr std::array<std::string_view, 8> Read
    = { "kind", "action", "severity", "enforced", "ip", "country", "path", "title" };

void BM_JsonIndex(benchmark::State &state)
{
    for (auto _ : state) {
        const auto doc = JsonIndex::parseObject(Event);
        if (!doc) {
            state.SkipWithError("refused");
            return;
        }
        for (const std::string_view key : Read) {
            const JsonIndex::Node *v = doc->member(doc->root(), key);
            if (v && v->kind == JsonIndex::Kind::String)
                benchmark::DoNotOptimize(doc->stringBytes(*v));
            else
                benchmark::DoNotOptimize(v);
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * Event.size());
}
BENCHMARK(BM_JsonIndex);

bool isRead(std::string_view key)
{
    for (const std::string_view k : Read)
        if (k == key)
            return true;
    return false;
}

void BM_SimdjsonOnDemand(benchmark::State &state)
{
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        const simdjson::padded_string padded(Event.constData(), size_t(Event.size()));
        simdjson::ondemand::document doc;
        if (parser.iterate(padded).get(doc)) {
            state.SkipWithError("refused");
            return;
        }
        simdjson::ondemand::object object;
        if (doc.get_object().get(object)) {
            state.SkipWithError("not an object");
            return;
        }
        bool failed = false;
        for (auto field : object) {
            std::string_view key;
            if (field.unescaped_key().get(key)) {
                failed = true;
                break;
            }
            simdjson::ondemand::value value = field.value();
            simdjson::ondemand::json_type type;
            if (value.type().get(type)) {
                failed = true;
                break;
            }
            if (type == simdjson::ondemand::json_type::string) {
                std::string_view text;
                failed = bool(value.get_string().get(text));
                if (!failed && isRead(key))
                    benchmark::DoNotOptimize(QByteArray(text.data(), qsizetype(text.size())));
            } else if (type == simdjson::ondemand::json_type::boolean) {
                bool b = false;
                failed = bool(value.get_bool().get(b));
                benchmark::DoNotOptimize(b);
            } else {
                std::string_view raw = value.raw_json_token();
                benchmark::DoNotOptimize(raw);
            }
            if (failed)
                break;
        }
        if (failed) {
            state.SkipWithError("refused");
            return;
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * Event.size());
}
BENCHMARK(BM_SimdjsonOnDemand);

void BM_SimdjsonDom(benchmark::State &state)
{
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element doc;
        if (parser.parse(Event.constData(), size_t(Event.size())).get(doc)) {
            state.SkipWithError("refused");
            return;
        }
        simdjson::dom::object object;
        if (doc.get_object().get(object)) {
            state.SkipWithError("not an object");
            return;
        }
        for (const std::string_view key : Read) {
            simdjson::dom::element v;
            if (!object.at_key(key).get(v) && v.is_string()) {
                const std::string_view text = v.get_string().value_unsafe();
                benchmark::DoNotOptimize(QByteArray(text.data(), qsizetype(text.size())));
            } else {
                benchmark::DoNotOptimize(v);
            }
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * Event.size());
}
BENCHMARK(BM_SimdjsonDom);

} // namespace

BENCHMARK_MAIN();

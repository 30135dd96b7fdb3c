// Server text as shown and as logged: every direction control written out, other text untouched.
#include "platform/plain_text.h"

#include <gtest/gtest.h>

using namespace ostrelin;

namespace {

// All four strings end at their first U+0000, because QString::fromUtf16 is called without a
// length, so a row cannot test that character.
struct Row
{
    const char16_t *name;
    const char16_t *text;
    // Only the direction controls, U+202A to U+202E and U+2066 to U+2069, are expected as escapes
    // here; ESC, newline and tab stay.
    const char16_t *shown;
    // Expects the same escapes plus U+2029, ESC, newline, tab, U+007F and U+0085, so that a text
    // cannot break its log line.
    const char16_t *logged;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace; without
// it a failure would print the struct's raw bytes.
void PrintTo(const Row &r, std::ostream *os)
{
    *os << QString::fromUtf16(r.name).toStdString();
}

class PlainTextTable : public ::testing::TestWithParam<Row>
{
};

TEST_P(PlainTextTable, WritesControlsOutAndKeepsTheRest)
{
    const Row &r = GetParam();
    const QString text = QString::fromUtf16(r.text);
    EXPECT_EQ(plaintext::shown(text), QString::fromUtf16(r.shown));
    EXPECT_EQ(plaintext::logged(text), QString::fromUtf16(r.logged));
    // What comes out is safe to pass through again unchanged.
    EXPECT_EQ(plaintext::shown(plaintext::shown(text)), plaintext::shown(text));
}

INSTANTIATE_TEST_SUITE_P(Texts, PlainTextTable,
    ::testing::Values(Row { u"none", u"Virement 900 € à Awa — 🇫🇷 ok", u"Virement 900 € à Awa — 🇫🇷 ok",
                          u"Virement 900 € à Awa — 🇫🇷 ok" },
        Row { u"empty", u"", u"", u"" }, Row { u"left-to-right embedding", u"a\u202Ab", u"a\\u202Ab", u"a\\u202Ab" },
        Row { u"right-to-left embedding", u"a\u202Bb", u"a\\u202Bb", u"a\\u202Bb" },
        Row { u"pop directional formatting", u"a\u202Cb", u"a\\u202Cb", u"a\\u202Cb" },
        Row { u"left-to-right override", u"a\u202Db", u"a\\u202Db", u"a\\u202Db" },
        Row { u"right-to-left override", u"\u202ERTL", u"\\u202ERTL", u"\\u202ERTL" },
        Row { u"left-to-right isolate", u"a\u2066b", u"a\\u2066b", u"a\\u2066b" },
        Row { u"right-to-left isolate", u"a\u2067b", u"a\\u2067b", u"a\\u2067b" },
        Row { u"first strong isolate", u"a\u2068b", u"a\\u2068b", u"a\\u2068b" },
        Row { u"pop directional isolate", u"a\u2069b", u"a\\u2069b", u"a\\u2069b" },
        Row { u"a payee spelt backwards", u"Payer \u202Eemi\u2066l\u2069\u202C · 90 €",
            u"Payer \\u202Eemi\\u2066l\\u2069\\u202C · 90 €", u"Payer \\u202Eemi\\u2066l\\u2069\\u202C · 90 €" },
        Row { u"neighbours of the controls stay", u"\u2029\u202F\u2065\u206A\u200F", u"\u2029\u202F\u2065\u206A\u200F",
            u"\\u2029\u202F\u2065\u206A\u200F" },
        Row { u"terminal controls in a log line", u"x\u001B[2J\ny\u0085\u007F\tz", u"x\u001B[2J\ny\u0085\u007F\tz",
            u"x\\u001B[2J\\u000Ay\\u0085\\u007F\\u0009z" },
        Row { u"an escape already written out stays as it is", u"\\u202E", u"\\u202E", u"\\u202E" }));

} // namespace

#include "common/countries.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>

#include <array>

using namespace ostrelin;

namespace {

// The expected names, one "code TAB name" line each, regenerated with the table by
// tools/countries_from_table.py.
QList<std::pair<QString, QString>> expectedNames()
{
    QFile file(QStringLiteral(OSTRELIN_TEST_DATA "/countries.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<std::pair<QString, QString>> rows;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList cells = line.split(u'\t');
        if (cells.size() == 2)
            rows.append({ cells[0], cells[1] });
    }
    return rows;
}

} // namespace

TEST(Countries, EveryNameOfTheTableExactly)
{
    const auto expected = expectedNames();
    ASSERT_EQ(expected.size(), 261);
    QStringList expectedCodes;
    for (const auto &[code, name] : expected) {
        EXPECT_EQ(countryName(code), name) << code.toStdString();
        expectedCodes.append(code);
    }
    EXPECT_EQ(countryCodes(), expectedCodes) << "no code more, none missing, table order kept";
    EXPECT_EQ(QSet<QString>(expectedCodes.begin(), expectedCodes.end()).size(), 261);

    // Spot checks that do not depend on the data file: typographic apostrophes, region codes.
    EXPECT_EQ(countryName(QStringLiteral("AC")), QString::fromUtf8("Île de l\u2019Ascension"));
    EXPECT_EQ(countryName(QStringLiteral("CI")), QString::fromUtf8("C\u00f4te d\u2019Ivoire"));
    EXPECT_EQ(countryName(QStringLiteral("QO")),
        QString::fromUtf8("r\u00e9gions \u00e9loign\u00e9es de l\u2019Oc\u00e9anie"));
    EXPECT_EQ(countryName(QStringLiteral("XK")), u"Kosovo");
    EXPECT_EQ(countryName(QStringLiteral("EU")), QString::fromUtf8("Union europ\u00e9enne"));
    EXPECT_EQ(countryName(QStringLiteral("UN")), u"Nations Unies");
    EXPECT_EQ(countryName(QStringLiteral("EZ")), u"zone euro");
    EXPECT_EQ(countryName(QStringLiteral("HK")), u"Hong Kong");
    for (const QString &code : countryCodes())
        EXPECT_FALSE(countryName(code).contains(u'\'')) << "straight apostrophe in " << code.toStdString();
}

TEST(Countries, UnknownCodesReadAsThemselvesWithoutCaseFolding)
{
    const struct
    {
        std::optional<QString> code;
        QString name;
    } cases[] = {
        { QStringLiteral("ZZ"), QStringLiteral("ZZ") },
        { QStringLiteral("fr"), QStringLiteral("fr") },
        { QStringLiteral("Fr"), QStringLiteral("Fr") },
        { QStringLiteral("FRA"), QStringLiteral("FRA") },
        { QStringLiteral(" FR"), QStringLiteral(" FR") },
        { QString(), QString() },
        { QStringLiteral(""), QString() },
        { std::nullopt, QString() },
    };
    for (const auto &c : cases)
        EXPECT_EQ(countryName(c.code), c.name) << c.code.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(Countries, FlagShiftsEachCharacterOntoRegionalIndicators)
{
    const QString french = QString::fromUcs4(std::array<char32_t, 2> { 0x1F1EB, 0x1F1F7 }.data(), 2);
    EXPECT_EQ(flag(QStringLiteral("FR")), french);
    EXPECT_EQ(flag(QStringLiteral("fr")), french);
    EXPECT_EQ(flag(QStringLiteral("fR")), french);
    EXPECT_EQ(flag(QStringLiteral("AC")), QString::fromUcs4(std::array<char32_t, 2> { 0x1F1E6, 0x1F1E8 }.data(), 2));
    EXPECT_EQ(flag(QStringLiteral("ZZ")), QString::fromUcs4(std::array<char32_t, 2> { 0x1F1FF, 0x1F1FF }.data(), 2))
        << "unknown but well-formed codes still get indicator pairs";
    EXPECT_EQ(flag(QStringLiteral("FR")).size(), 4) << "two characters outside the basic plane";

    // Not letters: shifted the same way, unchecked ("1" is U+0031, "-" U+002D).
    EXPECT_EQ(flag(QStringLiteral("1-")), QString::fromUcs4(std::array<char32_t, 2> { 0x1F1D6, 0x1F1D2 }.data(), 2));
    // Each character is upper-cased alone, so a two-character code always gives two characters.
    EXPECT_EQ(flag(QString::fromUtf8("\u00dfa")).toUcs4(), (QList<uint> { 0xDF + 0x1F1A5, 0x1F1E6 }));

    for (const std::optional<QString> &wrong : { std::optional<QString>(), std::optional<QString>(QString()),
             std::optional<QString>(QStringLiteral("")), std::optional<QString>(QStringLiteral("F")),
             std::optional<QString>(QStringLiteral("FRA")), std::optional<QString>(QStringLiteral(" FR")) })
        EXPECT_EQ(flag(wrong), u"") << wrong.value_or(QStringLiteral("<none>")).toStdString();
}

/*
 * Fixes how written words become the letters that the aligner matches against audio. Numbers are
 * first spelled out by spell, year and spellNumber, then labelText keeps upper-case letters and
 * apostrophes only, and labelIds turns characters into label numbers. Each stage is checked by
 * itself, so a failing table entry can be traced to the step that changed.
 */
#include <gtest/gtest.h>

#include "transcribe-cli/ctc/ctc.h"

namespace CTC = quillery::CTC;

namespace {

struct LabelCase {
    const char* word;
    const char* label;
};

TEST(LabelText, NormalisesWordsAsTheAlignerSpellsThem) {
    // Four-digit numbers are mostly read in pairs, as years are: 1999 and 2100 are, while 1000,
    // 2005 and 2101 are read as plain quantities. An empty label means that nothing in the word
    // can be aligned.
    const LabelCase cases[] = {
        // The built-in self test's cases.
        {"2018", "TWENTYEIGHTEEN"},
        {"2005", "TWOTHOUSANDANDFIVE"},
        {"1900", "NINETEENHUNDRED"},
        {"1905", "NINETEENOHFIVE"},
        {"$5,000", "DOLLARSFIVETHOUSAND"},
        {"90s", "NINETYS"},
        {"101", "ONEHUNDREDANDONE"},
        {"don\u2019t", "DON'T"},
        {"\u2014", ""},
        {"Hello,", "HELLO"},
        // Edges of the year range and of the digit reading.
        {"999", "NINEHUNDREDANDNINETYNINE"},
        {"1000", "ONETHOUSAND"},
        {"2100", "TWENTYONEHUNDRED"},
        {"2101", "TWOTHOUSANDONEHUNDREDANDONE"},
        {"0", "ZERO"},
        {"007", "SEVEN"},
        {"1234", "TWELVETHIRTYFOUR"},
        {"1999", "NINETEENNINETYNINE"},
        {"1066", "TENSIXTYSIX"},
        {"1005", "TENOHFIVE"},
        {"mid-1990s", "NINETEENNINETYS"},
        {"4th", "FOURTH"},
        {"5-year-old", "FIVEYEAROLD"},
        {"50%", "FIFTY"},
        {"3.5", "THIRTYFIVE"},
        {"10:30", "TENTHIRTY"},
        // Twelve digits are read, the rest ignored: 123456789012 then "345".
        {"123456789012345",
         "ONEHUNDREDANDTWENTYTHREEBILLIONFOURHUNDREDANDFIFTYSIXMILLIONSEVENHUNDREDANDEIGHTY"
         "NINETHOUSANDANDTWELVE"},
        // Unicode: full upper-casing, then only whole A-Z characters survive.
        {"stra\u00dfe", "STRASSE"},
        {"caf\u00e9", "CAF"},
        {"cafe\u0301", "CAF"},
        {"\u00c9cole", "COLE"},
        {"rock'n'roll", "ROCK'N'ROLL"},
        {"\u2018quoted\u2019", "QUOTED'"},
        {"\u0661\u0662", ""},
        {"\u2026", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CTC::labelText(c.word), c.label) << c.word;
    }
}

TEST(SpellNumber, KeepsTheLettersAfterAnUnbrokenDigitRun) {
    EXPECT_EQ(CTC::spellNumber("$5,000"), "dollars five thousand");
    EXPECT_EQ(CTC::spellNumber("90s"), "ninety s");
    // The hyphen splits the digits into two runs, and the letters after them are then lost, unlike
    // the s of "90s".
    EXPECT_EQ(CTC::spellNumber("12-15kg"), "twelve fifteen");
    EXPECT_EQ(CTC::spellNumber("no digits"), "");
}

TEST(Spell, ReadsScalesWithAndAndCommas) {
    EXPECT_EQ(CTC::spell(5000), "five thousand");
    EXPECT_EQ(CTC::spell(2005), "two thousand and five");
    // This is the plain quantity with its comma and hyphen; labelText reads the same digits as
    // TWELVETHIRTYFOUR.
    EXPECT_EQ(CTC::spell(1234), "one thousand, two hundred and thirty-four");
    EXPECT_EQ(CTC::spell(1000001), "one million and one");
    EXPECT_EQ(CTC::spell(21), "twenty-one");
    EXPECT_EQ(CTC::year(2009), "two thousand and nine");
    // The reading in pairs resumes at 2010, whereas 2009 still says "two thousand and".
    EXPECT_EQ(CTC::year(2010), "twenty ten");
}

TEST(LabelIds, MapsLettersToTheirAlphabetPositions) {
    EXPECT_EQ(CTC::labelIds("HI"), (std::vector<int>{8, 7}));
    EXPECT_EQ(CTC::labelIds("THERE"), (std::vector<int>{3, 8, 2, 10, 2}));
    EXPECT_EQ(CTC::labelIds("hello"), (std::vector<int>{8, 2, 12, 12, 5}));
    // The apostrophe has a label of its own, 24, while characters without a label are dropped.
    EXPECT_EQ(CTC::labelIds("it's"), (std::vector<int>{7, 3, 24, 9}));
    EXPECT_TRUE(CTC::labelIds("?!").empty());
}

}  // namespace

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transcribe-cli/ctc/ctc.h"

namespace CTC = quillery::CTC;

namespace {

struct WordsCase {
    const char* text;
    std::vector<std::string> words;
};

TEST(LabelWords, ReadsRecognisedTextAsTheReferenceWritesIt) {
    const WordsCase cases[] = {
        {"He was not an ill-disposed young man.",
         {"HE", "WAS", "NOT", "AN", "ILL", "DISPOSED", "YOUNG", "MAN"}},
        // A number gives each of its spoken words, so "1811" meets "eighteen eleven".
        {"In 1811,", {"IN", "EIGHTEEN", "ELEVEN"}},
        {"eighteen eleven", {"EIGHTEEN", "ELEVEN"}},
        {"$5,000", {"DOLLARS", "FIVE", "THOUSAND"}},
        {"1234", {"TWELVE", "THIRTY", "FOUR"}},
        {"101", {"ONE", "HUNDRED", "AND", "ONE"}},
        {"5-year-old", {"FIVE", "YEAR", "OLD"}},
        // Letters after the digits stay on the number's last word.
        {"the 15th", {"THE", "FIFTEENTH"}},
        {"4th", {"FOURTH"}},
        {"1990s", {"NINETEEN", "NINETYS"}},
        // Dashes of every width break words; a lone one is no word.
        {"yes\u2014no \u2013 maybe", {"YES", "NO", "MAYBE"}},
        // Quotation marks go, the apostrophes inside words stay.
        {"'Don\u2019t,' she said \u2018it\u2019s\u2019", {"DON'T", "SHE", "SAID", "IT'S"}},
        {"the brothers' house", {"THE", "BROTHERS", "HOUSE"}},
        {"  \t ", {}},
        {"... ?!", {}},
        {"stra\u00dfe", {"STRASSE"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CTC::labelWords(c.text), c.words) << c.text;
    }
}

}  // namespace

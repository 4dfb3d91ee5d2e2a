/*
 * Checks which pasteboard types count as FCPXML, in what order they are tried and whose content is
 * taken. The expectations build on one another: recognising a type, then ordering the recognised
 * ones, then reading along that order from a FakePasteboard. The larger tests are tables, and a
 * failure prints the case's name or its type list.
 */
#include "helper-app/FinalCut/drag/fcpxml_types.h"

#include <gtest/gtest.h>

#include "helper-app/FinalCut/tests/fake_pasteboard.h"

namespace {

namespace FCPXMLTypes = quillery::fcp::FCPXMLTypes;
using quillery::fcp::testing::FakePasteboard;
using Entry = FakePasteboard::Entry;

// One- and two-digit versions are mixed on purpose: compared as text, 1-9 would count as newer
// than 1-14.
const std::string kV19 = "com.apple.finalcutpro.xml.v1-9";
const std::string kV110 = "com.apple.finalcutpro.xml.v1-10";
const std::string kV111 = "com.apple.finalcutpro.xml.v1-11";
const std::string kBeta = "com.apple.finalcutpro.xml.vbeta";

TEST(FCPXMLTypesTest, TypeLists) {
    EXPECT_EQ(FCPXMLTypes::generic, "com.apple.finalcutpro.xml");
    // Comparing vectors checks the order too, newest first and generic last. Version 1-13 is
    // accepted but not offered.
    EXPECT_EQ(FCPXMLTypes::accepted(), (std::vector<std::string>{"com.apple.finalcutpro.xml.v1-14",
                                                                 "com.apple.finalcutpro.xml.v1-13",
                                                                 "com.apple.finalcutpro.xml"}));
    EXPECT_EQ(FCPXMLTypes::offered(), (std::vector<std::string>{"com.apple.finalcutpro.xml.v1-14",
                                                                "com.apple.finalcutpro.xml"}));
}

TEST(FCPXMLTypesTest, HasAnyGenericOrVersionedType) {
    struct Case {
        std::vector<std::string> types;
        bool has;
    };
    // The generic name must match exactly, while a versioned one needs only the prefix up to a
    // lowercase ".v", even with nothing after it.
    const Case cases[] = {
        {{kV111}, true},
        {{"public.utf8-plain-text", FCPXMLTypes::generic}, true},
        {{"com.apple.finalcutpro.xml.v"}, true},
        {{"com.apple.finalcutpro.xmlx"}, false},
        {{"com.apple.finalcutpro.xml.V1-14"}, false},
        {{"public.file-url"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        std::vector<Entry> entries;
        for (const auto& type : c.types) {
            // Entries carry neither text nor bytes, so the answer has to come from the type names
            // alone.
            entries.push_back({type, std::nullopt, std::nullopt});
        }
        EXPECT_EQ(FCPXMLTypes::has(FakePasteboard(entries)), c.has)
            << ::testing::PrintToString(c.types);
    }
}

TEST(FCPXMLTypesTest, ReadingOrderIsNewestVersionFirstStableThenGeneric) {
    // Versions compare as numbers, so 1-014 equals 1-14 and the two keep their input order. The
    // non-numeric beta follows the numbered ones, public.text is dropped, and generic is appended
    // although the input lacks it.
    EXPECT_EQ(
        FCPXMLTypes::readingOrder({kV19, kBeta, FCPXMLTypes::v113, "public.text", kV110,
                                   FCPXMLTypes::v114, "com.apple.finalcutpro.xml.v1-014"}),
        (std::vector<std::string>{FCPXMLTypes::v114, "com.apple.finalcutpro.xml.v1-014",
                                  FCPXMLTypes::v113, kV110, kV19, kBeta, FCPXMLTypes::generic}));
}

TEST(FCPXMLTypesTest, ReadTakesTheFirstNonEmptyTextInReadingOrder) {
    using FCPXMLTypes::generic, FCPXMLTypes::v113, FCPXMLTypes::v114;
    // An unset `expected` means that read() must find nothing.
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::optional<FCPXMLTypes::Content> expected;
    };
    // 0xC3 opens a two-byte sequence, and "(" cannot continue it.
    const std::string invalidUTF8 = "<fcpxml>\xC3(</fcpxml>";
    // Listing order does not count, empty text falls through to the next type, and bytes serve
    // only where there is no text. Invalid bytes are passed over like empty text: the v1-14 entry
    // is skipped and v1-9 is read.
    const Case cases[] = {
        {"v1-13 listed before v1-14",
         {{v113, "<a13/>", {}}, {v114, "<a14/>", {}}, {generic, "<g/>", {}}},
         FCPXMLTypes::Content{"<a14/>", v114}},
        {"empty v1-14 falls to v1-13",
         {{v113, "<a13/>", {}}, {v114, "", {}}},
         FCPXMLTypes::Content{"<a13/>", v113}},
        {"both empty fall to generic",
         {{v113, "", {}}, {v114, "", {}}, {generic, "<g/>", {}}},
         FCPXMLTypes::Content{"<g/>", generic}},
        {"all empty give nothing", {{v113, "", {}}, {v114, "", {}}, {generic, "", {}}}, {}},
        {"generic tried though not listed", {{v114, {}, {}}, {"public.text", "x", {}}}, {}},
        {"only v1-11", {{kV111, "<a11/>", {}}}, FCPXMLTypes::Content{"<a11/>", kV111}},
        {"bytes when there is no text",
         {{v114, {}, "<bytes/>"}},
         FCPXMLTypes::Content{"<bytes/>", v114}},
        {"bytes that are not UTF-8 are skipped",
         {{v114, {}, invalidUTF8}, {kV19, {}, "<a9/>"}},
         FCPXMLTypes::Content{"<a9/>", kV19}},
        {"text wins over bytes",
         {{v114, "<text/>", "<bytes/>"}},
         FCPXMLTypes::Content{"<text/>", v114}},
        {"a non-numeric suffix sorts last",
         {{kBeta, "<beta/>", {}}, {kV19, "<a9/>", {}}},
         FCPXMLTypes::Content{"<a9/>", kV19}},
        {"nothing at all", {}, {}},
    };
    for (const auto& c : cases) {
        const auto content = FCPXMLTypes::read(FakePasteboard(c.entries));
        // Fatal on a mismatch, so that `expected` is dereferenced below only when it holds a
        // value.
        ASSERT_EQ(content.has_value(), c.expected.has_value()) << c.name;
        if (content) {
            EXPECT_EQ(content->xml, c.expected->xml) << c.name;
            EXPECT_EQ(content->type, c.expected->type) << c.name;
        }
    }
}

}  // namespace

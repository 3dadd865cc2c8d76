/*
 * Tests ApplyBranding and BrandingWord against resources built in the test, where each line is a
 * slot number and a value, lines are joined, and the whole text is enciphered. ApplyBranding
 * writes values into a CTextTable and returns how many lines it applied; BrandingWord reads only
 * the product word and falls back to corvid.
 */
#include "core/Branding.h"

#include "core/CStreamCipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

// Builds a resource as the branding tool does: lines joined by B1 B1, enciphered.
std::string Enciphered(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += "\xB1\xB1";
        text += lines[i];
    }
    return CStreamCipher::TransformedText("QUILLSTAR", text);
}

std::string Line(const std::string& slot, const std::string& value) {
    return slot + "\xA4\xA4" + value;
}

TEST(BrandingTest, OverridesTextSlotAndProductWord) {
    const std::string resource =
        Enciphered({Line("121", "Corvid home is resting"), Line("227", "raven")});
    CTextTable table;
    EXPECT_EQ(ApplyBranding(table, resource), 2);
    EXPECT_EQ(table.HomeServerDown(), "Corvid home is resting");
    EXPECT_EQ(table.ProductWord(), "raven");
    // Slots not named in the resource keep their default text.
    EXPECT_EQ(table.Text(120), "Msn Server is down");
    EXPECT_EQ(BrandingWord(resource), "raven");
}

TEST(BrandingTest, OverridesEveryKindOfSlot) {
    const std::string resource = Enciphered({
        Line("1", "im.example.org"),
        Line("206", "1"),
        Line("213", "255"),
        Line("220", "Verdana||0,0,255||-536870897||2||14||0"),
        Line("223", "120"),
        Line("135", "Brought to you by \xC3\xA9quipe"),
    });
    CTextTable table;
    // Slot 220 holds a font as fields split by ||; its size 14 comes back as a height of 280,
    // twenty times the value, and the lone 255 of slot 213 as MakeColor(255, 0, 0).
    EXPECT_EQ(ApplyBranding(table, resource), 6);
    EXPECT_EQ(table.HomeHost(), "im.example.org");
    EXPECT_TRUE(table.HomeServiceOnly());
    EXPECT_EQ(table.ColorSlot(213), MakeColor(255, 0, 0));
    EXPECT_EQ(table.SecondFont().faceName.str(), "Verdana");
    EXPECT_EQ(table.SecondFont().color, MakeColor(0, 0, 255));
    EXPECT_EQ(table.SecondFont().effects, CharFormat::kItalic);
    EXPECT_EQ(table.SecondFont().height, 280);
    EXPECT_EQ(table.BannerInterval(), 120);
    EXPECT_EQ(table.Text(135), "Brought to you by \xC3\xA9quipe");
    // With no slot 227 line the word stays the built-in corvid.
    EXPECT_EQ(BrandingWord(resource), "corvid");
}

TEST(BrandingTest, TextsThatChangeNothing) {
    const std::vector<std::string> resources = {
        "", Enciphered({Line("121", "one line only")}),
        Enciphered({Line("121", "one line and an empty one"), ""}),
        Line("121", "x") + "\xB1\xB1" + Line("227", "y"), // not enciphered
    };
    // Per these cases, a resource of one line, even with an empty line after it, applies nothing,
    // and neither does text that was never enciphered.
    for (const std::string& resource : resources) {
        CTextTable table;
        EXPECT_EQ(ApplyBranding(table, resource), 0);
        EXPECT_EQ(table.HomeServerDown(), "IM Server is down, Try again later");
        EXPECT_EQ(BrandingWord(resource), "corvid");
    }
}

TEST(BrandingTest, BadLinesAreSkippedAndGoodOnesApplied) {
    const std::string resource = Enciphered({
        Line("11", "slot without a field"), Line("226", "slot without a field"),
        Line("228", "beyond the table"), Line("0", "zero"), Line("-4", "negative"),
        Line("abc", "not a number"), "no separator at all", "", Line("99", "Corvid Messenger"),
        Line("121", "first") + "\xA4\xA4" + "second",
        "98", // a slot with no value empties the text
    });
    CTextTable table;
    const CTextTable defaults;
    // Three lines count: 99, 121 keeping only the part before its second separator, and the bare
    // 98; slots without a field or beyond the table, zero, negative or non-numeric slots, and
    // lines with no number are skipped.
    EXPECT_EQ(ApplyBranding(table, resource), 3);
    EXPECT_EQ(table.Title(), "Corvid Messenger");
    EXPECT_EQ(table.HomeServerDown(), "first");
    EXPECT_EQ(table.Text(98), "");
    for (int slot = 1; slot <= CTextTable::kLastSlot; ++slot) {
        if (slot != 99 && slot != 121 && slot != 98) {
            EXPECT_EQ(table.Text(slot), defaults.Text(slot)) << slot;
        }
    }
}

TEST(BrandingTest, ResourceEndsAtItsFirstZeroByte) {
    const std::string resource = Enciphered({Line("121", "before"), Line("99", "title")}) +
                                 std::string(1, '\0') + "\xB1\xB1" + "junk";
    CTextTable table;
    // Only the two lines before the zero byte are read; the separator and junk after it are
    // ignored.
    EXPECT_EQ(ApplyBranding(table, resource), 2);
    EXPECT_EQ(table.Title(), "title");
}

TEST(BrandingTest, WordTakesTheFirstLineOfSlot227) {
    EXPECT_EQ(BrandingWord(Enciphered({Line("1", "h"), Line("227", "rook"), Line("227", "crow")})),
              "rook");
    // Slot numbers must match whole, so 2270 is not 227, and an empty 227 value falls back to
    // corvid.
    EXPECT_EQ(BrandingWord(Enciphered({Line("2270", "jay"), Line("1", "h")})), "corvid");
    EXPECT_EQ(BrandingWord(Enciphered({Line("227", ""), Line("1", "h")})), "corvid");
}

} // namespace
} // namespace corvid

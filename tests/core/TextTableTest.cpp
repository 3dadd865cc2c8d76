#include "core/CTextTable.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

using Kind = CTextTable::SlotKind;

TEST(TextTableTest, TextDefaults) {
    const CTextTable table;
    const struct {
        int slot;
        const char* text;
    } cases[] = {
        {1, "127.0.0.1"},
        {2, "2002"},
        {3, "127.0.0.1"},
        {4, "9898"},
        {6, "1863"},
        {7, "http://127.0.0.1:8080/imscripts/members.php"},
        {8, "http://127.0.0.1:8080/help.html"},
        {9, "http://127.0.0.1:8080"},
        {10, "http://127.0.0.1:8080/email.html"},
        {12, "FLOOD ERROR, PLEASE WAIT"},
        {19, "passwords don't match"},
        {27, "Invalid characters in registration infomation"},
        {29, "Online"},
        {35, "Out To Lunch"},
        {60, "Send an Instant Message"},
        {99, "Instant Messenger"},
        {100, "signing in"},
        {106, "No Acceptable AIM emoticon conversion"},
        {119, "Aim Server is down"},
        {120, "Msn Server is down"},
        {121, "IM Server is down, Try again later"},
        {131, "Join me in this Buddy Chat."},
        {147, "User may not respond because his/her status is set to"},
        {153, "(seperate by commas)"},
        {193, "I accept the above terms and agree to abide by the terms there in"},
        {195, "Next >>"},
        {199, "click here"},
        {200, "signing in"},
        {203, "Online"},
        {204, "Offline"},
        {205, "None"},
        {221, "http://127.0.0.1:8080/imscripts/imbanner.php?newbanner"},
        {222, "http://127.0.0.1:8080/imscripts/imbanner.php?newurl"},
        {227, "corvid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.Text(c.slot), c.text) << c.slot;
    EXPECT_FALSE(table.Text(135).empty());
}

TEST(TextTableTest, EveryTextSlotHasADefault) {
    const CTextTable table;
    int texts = 0;
    for (int slot = CTextTable::kFirstSlot; slot <= CTextTable::kLastSlot; ++slot) {
        if (CTextTable::KindOf(slot) == Kind::Text) {
            EXPECT_FALSE(table.Text(slot).empty()) << slot;
            ++texts;
        }
    }
    EXPECT_EQ(texts, 205 - 1 + 3); // 1 to 205 without 11, and 221, 222, 227
}

TEST(TextTableTest, SlotKinds) {
    const struct {
        int slot;
        Kind kind;
    } cases[] = {
        {0, Kind::None},     {1, Kind::Text},     {11, Kind::None},        {205, Kind::Text},
        {206, Kind::Flag},   {207, Kind::Flag},   {208, Kind::ColorValue}, {218, Kind::ColorValue},
        {219, Kind::Font},   {220, Kind::Font},   {221, Kind::Text},       {222, Kind::Text},
        {223, Kind::Number}, {224, Kind::Number}, {225, Kind::ColorValue}, {226, Kind::None},
        {227, Kind::Text},   {228, Kind::None},   {-1, Kind::None}};
    for (const auto& c : cases)
        EXPECT_EQ(CTextTable::KindOf(c.slot), c.kind) << c.slot;
}

TEST(TextTableTest, ValueDefaults) {
    const CTextTable table;
    const struct {
        int slot;
        Color color;
    } colors[] = {{208, 15200241}, {209, 11683841}, {210, 16244694}, {211, 15200241},
                  {212, 16777215}, {213, 65535},    {214, 8487042},  {215, 0},
                  {216, 16777215}, {217, 11683841}, {218, 16244694}, {225, 11683841}};
    for (const auto& c : colors)
        EXPECT_EQ(table.ColorSlot(c.slot), c.color) << c.slot;
    EXPECT_FALSE(table.Flag(206));
    EXPECT_FALSE(table.Flag(207));
    EXPECT_EQ(table.Number(223), 300);
    EXPECT_EQ(table.Number(224), 0);
    EXPECT_EQ(table.BannerInterval(), 300);
}

TEST(TextTableTest, FontDefaults) {
    const CTextTable table;
    for (const CharFormat* font :
         {&table.ChatFont(), &table.SecondFont(), &table.DefaultFormat()}) {
        EXPECT_EQ(font->faceName.str(), "Times New Roman");
        EXPECT_EQ(font->height, 220);
        EXPECT_EQ(font->mask, CharFormat::kMaskStandard);
        EXPECT_EQ(font->color, 0u);
    }
    EXPECT_EQ(table.ChatFont().effects, 0u);
    EXPECT_EQ(table.SecondFont().effects, CharFormat::kBold);
    EXPECT_EQ(table.DefaultFormat().effects, 0u);
}

TEST(TextTableTest, NamedAccessorsReadTheirSlots) {
    const CTextTable table;
    EXPECT_EQ(&table.HomeHost(), &table.Text(1));
    EXPECT_EQ(&table.HomePort(), &table.Text(2));
    EXPECT_EQ(&table.Title(), &table.Text(99));
    EXPECT_EQ(&table.HomeServerDown(), &table.Text(121));
    EXPECT_EQ(&table.DefaultGroup(), &table.Text(203));
    EXPECT_EQ(&table.OfflineGroup(), &table.Text(204));
    EXPECT_EQ(&table.Placeholder(), &table.Text(205));
    EXPECT_EQ(&table.ProductWord(), &table.Text(227));
}

TEST(TextTableTest, TypedAccessRefusesOtherKinds) {
    CTextTable table;
    EXPECT_FALSE(table.SetText(208, "x"));
    EXPECT_FALSE(table.SetText(11, "x"));
    EXPECT_FALSE(table.SetText(0, "x"));
    EXPECT_FALSE(table.SetText(999, "x"));
    EXPECT_FALSE(table.SetColor(1, 5));
    EXPECT_FALSE(table.SetFlag(208, true));
    EXPECT_FALSE(table.SetNumber(206, 5));
    EXPECT_FALSE(table.SetFont(1, CharFormat{}));
    EXPECT_EQ(table.Text(208), "");
    EXPECT_EQ(table.Text(11), "");
    EXPECT_EQ(table.Text(-5), "");
    EXPECT_EQ(table.ColorSlot(1), 0u);
    EXPECT_EQ(table.Number(1), 0);
    EXPECT_FALSE(table.Flag(1));
    EXPECT_EQ(table.HomeHost(), "127.0.0.1");
    EXPECT_EQ(table.ColorSlot(208), 15200241u);
    EXPECT_EQ(table.Font(1), table.DefaultFormat());
}

TEST(TextTableTest, AssignReadsEachKindFromText) {
    CTextTable table;
    EXPECT_TRUE(table.Assign(121, "Home is down"));
    EXPECT_TRUE(table.Assign(206, "1"));
    EXPECT_TRUE(table.Assign(209, "255"));
    EXPECT_TRUE(table.Assign(223, "60"));
    EXPECT_TRUE(table.Assign(219, "Arial||255,0,0||-536870897||1||10||0"));
    EXPECT_EQ(table.HomeServerDown(), "Home is down");
    EXPECT_TRUE(table.HomeServiceOnly());
    EXPECT_EQ(table.ColorSlot(209), MakeColor(255, 0, 0));
    EXPECT_EQ(table.BannerInterval(), 60);
    EXPECT_EQ(table.ChatFont().faceName.str(), "Arial");
    EXPECT_EQ(table.ChatFont().height, 200);
    EXPECT_EQ(table.SecondFont().faceName.str(), "Times New Roman");

    EXPECT_TRUE(table.Assign(206, "0"));
    EXPECT_FALSE(table.HomeServiceOnly());
    EXPECT_TRUE(table.Assign(207, "yes")); // not a number: off
    EXPECT_FALSE(table.DayFirstDates());
    EXPECT_TRUE(table.Assign(210, "-1"));
    EXPECT_EQ(table.ColorSlot(210), 0xFFFFFFFFu);
    EXPECT_FALSE(table.Assign(11, "nothing"));
    EXPECT_FALSE(table.Assign(226, "nothing"));
    EXPECT_FALSE(table.Assign(228, "nothing"));
}

} // namespace
} // namespace corvid

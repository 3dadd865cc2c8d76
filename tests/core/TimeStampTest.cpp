#include "core/TimeStamp.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

std::tm At(int year, int month, int day, int hour, int minute) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    return local;
}

TEST(TimeStampTest, TwelveHourClockWithMonthOrDayFirst) {
    struct Case {
        std::tm local;
        bool dayFirst;
        const char* expected;
    };
    const Case cases[] = {
        {At(2024, 3, 5, 14, 7), false, "03/05/24, 02:07 PM"},
        {At(2024, 3, 5, 14, 7), true, "05/03/24, 02:07 PM"},
        {At(2024, 12, 31, 0, 0), false, "12/31/24, 12:00 AM"}, // midnight is 12 AM
        {At(2024, 12, 31, 11, 59), false, "12/31/24, 11:59 AM"},
        {At(2024, 12, 31, 12, 0), false, "12/31/24, 12:00 PM"}, // PM from hour 12 on
        {At(2024, 12, 31, 23, 59), true, "31/12/24, 11:59 PM"},
        {At(2000, 1, 1, 9, 5), false, "01/01/00, 09:05 AM"},
        {At(1999, 7, 4, 13, 30), false, "07/04/99, 01:30 PM"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatMessageTime(c.local, c.dayFirst), c.expected) << c.expected;
}

TEST(TimeStampTest, StampIsCaptionBlankAndTime) {
    EXPECT_EQ(LastMessageStamp("Last message received on", At(2024, 3, 5, 14, 7), false),
              "Last message received on 03/05/24, 02:07 PM");
    EXPECT_EQ(LastMessageStamp("", At(2024, 3, 5, 1, 2), false), " 03/05/24, 01:02 AM");
}

TEST(TimeStampTest, OutOfRangeFieldsStayTwoDigits) {
    // Nobody checks a std::tm: odd values must not widen the text or go negative.
    std::tm odd = At(2024, 1, 1, 0, 0);
    odd.tm_hour = -1;
    odd.tm_min = 175;
    odd.tm_mday = -3;
    odd.tm_year = 100000;
    const std::string text = FormatMessageTime(odd, false);
    EXPECT_EQ(text.size(), std::string("01/01/24, 12:00 AM").size()) << text;
    EXPECT_EQ(text.find('-'), std::string::npos) << text;
}

} // namespace
} // namespace corvid

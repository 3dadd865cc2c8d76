#include "core/TimeStamp.h"

#include <cstdio>

namespace corvid {
namespace {

// Two digits of a field that may hold anything (a std::tm is not checked by anyone).
int TwoDigits(int value) {
    return ((value % 100) + 100) % 100;
}

} // namespace

std::string FormatMessageTime(const std::tm& local, bool dayFirst) {
    const int month = TwoDigits(local.tm_mon + 1);
    const int day = TwoDigits(local.tm_mday);
    const int hour = ((local.tm_hour % 24) + 24) % 24;
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d, %02d:%02d %s", dayFirst ? day : month,
                  dayFirst ? month : day, TwoDigits(local.tm_year + 1900), hour12,
                  TwoDigits(local.tm_min), hour >= 12 ? "PM" : "AM");
    return text;
}

std::string LastMessageStamp(std::string_view caption, const std::tm& local, bool dayFirst) {
    std::string stamp(caption);
    stamp += ' ';
    stamp += FormatMessageTime(local, dayFirst);
    return stamp;
}

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

} // namespace corvid

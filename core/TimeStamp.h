// The time of the last incoming message, as a conversation window's status bar shows it.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace corvid {

// "03/05/24, 02:07 PM": month first, or day first when dayFirst; 12-hour clock, PM from
// hour 12 on.
std::string FormatMessageTime(const std::tm& local, bool dayFirst);

// The caption, a blank and the time: "Last message received on 03/05/24, 02:07 PM".
std::string LastMessageStamp(std::string_view caption, const std::tm& local, bool dayFirst);

// The local time of a moment; safe on any thread.
std::tm LocalTime(std::time_t when);

} // namespace corvid

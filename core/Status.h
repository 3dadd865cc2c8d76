// Services, contact presence and the user's own status, with each service's spelling of them.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvid {

enum class ServiceKind : std::int32_t { Group = 0, Home = 1, Msn = 2, Aim = 3 };

// Presence of a contact. Group rows carry Group; the store's status update takes Keep
// to leave the stored status as it is.
enum class StatusCode : std::int32_t {
    Keep = -2,
    Group = -1,
    Offline = 0,
    Online = 1,
    Away = 2,
    Busy = 3,
    BeRightBack = 4,
    OnThePhone = 5,
    OutToLunch = 6,
};

// The user's own status, in status-menu order.
enum class MyStatus : std::int32_t {
    Online = 0,
    Busy = 1,
    BeRightBack = 2,
    Away = 3,
    OnThePhone = 4,
    OutToLunch = 5,
    AppearOffline = 6,
};
inline constexpr int kMyStatusCount = 7;

// First character of the field, upper-cased, looked up in "FNABRPL"; "O" is Online too.
StatusCode DecodeHomeStatus(std::string_view field);
// One of "FLN" "NLN" "AWY" "BSY" "BRB" "PHN" "LUN"; anything else is Offline.
StatusCode DecodeMsnStatus(std::string_view word);

char HomeStatusLetter(MyStatus status);      // "OBRAPLF"
std::string_view MsnStatusWord(MyStatus status); // "NLN" ... "HDN"
std::string_view MyStatusMenuText(MyStatus status);

} // namespace corvid

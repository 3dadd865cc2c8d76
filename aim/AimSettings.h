// The AIM client's built-in values that a setting may replace, with their defaults.
#pragma once

#include "core/SendPacer.h"

#include <chrono>
#include <string>

namespace corvid {

struct AimSettings {
    // Names of the values in the settings file's section.
    static constexpr const char* kRoastingStringName = "aimroast";
    static constexpr const char* kAuthorizerHostName = "aimauthhost";
    static constexpr const char* kAuthorizerPortName = "aimauthport";

    // The password of "toc_signon" is XOR-ed with this string.
    std::string roastingString = "Pax/Vox";
    // The login authorizer that "toc_signon" names (the TOC server itself is in the text table).
    std::string authorizerHost = "login.oscar.aol.com";
    std::string authorizerPort = "5159";
    // Once signed on, a keep-alive frame goes when nothing went out for this long, so that a
    // dead path shows as a failed send; TOC servers take one every 30 s or more. The next
    // one follows at most one period later.
    std::chrono::milliseconds keepAlivePeriod{30000};
    // How fast IMs and chat lines go. AIM averaged the gaps between a user's last 20 messages
    // and dropped messages ("ERROR:903") while that average was under 4 s, starting from 6 s:
    // five at once, then one every 5 s keeps it above 4.5 s whatever the user does.
    SendPace messagePace{5, std::chrono::milliseconds(5000)};
};

} // namespace corvid

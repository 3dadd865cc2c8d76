// The MSN client's built-in values that a setting may replace, with their defaults. The
// dispatch server is the text table's (MsnHost, MsnPort).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace corvid {

struct MsnSettings {
    // Names of the values in the settings file's section.
    static constexpr const char* kProductIdName = "msnqryid";
    static constexpr const char* kProductKeyName = "msnqrykey";
    static constexpr const char* kNexusName = "msnnexus";
    static constexpr const char* kCaFileName = "msncafile";
    // Environment variable that points the Passport exchange at another nexus (HOST:PORT).
    static constexpr const char* kNexusVariable = "CORVID_MSN_NEXUS";
    // Environment variable naming a CA file trusted beside the system's for HTTPS.
    static constexpr const char* kCaFileVariable = "CORVID_CA_FILE";

    // The product id and key of the answer to a challenge ("QRY").
    std::string productId = "YMDT7766MGBNR@4Y";
    std::string productKey = "KZP4R@WHNQET@B7V";
    // Host (and port) of the Passport nexus: "https://" + nexus + "/rdr/pprdr.asp".
    std::string nexusHost = "nexus.passport.com";
    // The messenger service named in the Passport request's OrgURL.
    std::string messengerHost = "messenger.msn.com";
    // Certificate authorities trusted beside the system's for the Passport exchange; unset:
    // the file named by CORVID_CA_FILE, if any.
    std::optional<std::string> extraCaFile;
    // A sign-in name ending in this is a web-mail address (inbox page "login" and "username").
    std::string mailDomain = "@hotmail.com";
    // Where the web-mail pages post until the server names its own address.
    std::string mailSite = "https://www.hotmail.com";
    // Limits of each Passport request.
    std::chrono::milliseconds passportConnectTimeout{10'000};
    std::chrono::milliseconds passportTotalTimeout{30'000};
    // Follow-up requests after a Passport redirect.
    int maxPassportRedirects = 6;
    // Notification-server transfers ("XFR ... NS") followed in one sign-in.
    int maxServerTransfers = 4;
    // A server quiet this long is pinged ("PNG"); its "QNG" must come within the answer wait,
    // or the connection counts as lost.
    std::chrono::milliseconds pingInterval{50'000};
    std::chrono::milliseconds pingAnswerWait{20'000};
    // A request for a switchboard ("XFR ... SB") left unanswered this long is given up.
    std::chrono::milliseconds switchboardRequestWait{30'000};
};

// Sets the value a settings-file name stands for; false for a name that is not ours or an
// empty value (the default stays).
bool ApplyMsnSetting(MsnSettings& settings, std::string_view name, std::string_view value);
// The nexus from CORVID_MSN_NEXUS and the CA file from CORVID_CA_FILE, each when it is set
// and not empty: what the environment names for this run beats a saved setting.
void ApplyMsnEnvironment(MsnSettings& settings);

} // namespace corvid

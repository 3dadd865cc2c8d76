// The user's settings and remembered credentials, kept in a settings file readable by its
// owner only. The six credentials are enciphered with a key of this machine.
#pragma once

#include "core/CTextTable.h"
#include "format/CharFormat.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvid {

struct Settings {
    CharFormat chatFont;
    bool autoStartup = true;
    bool beepOnline = true;
    bool beepMessage = true;
    // A service whose connection was lost signs in again by itself ("reconnect").
    bool autoReconnect = true;
    std::string aimAway;
    // Values that reach other servers (Options, or the file by hand); empty: the built-in
    // default. By name in the file: "homeserver", "aimserver", "msnserver" (HOST:PORT),
    // "aimroast", "aimauthhost", "aimauthport", "msnqryid", "msnqrykey", "msnnexus",
    // "msncafile".
    std::string homeServer, aimServer, msnServer;
    std::string aimRoast, aimAuthHost, aimAuthPort;
    std::string msnQryId, msnQryKey, msnNexus, msnCaFile;
};

struct SavedCredentials {
    std::string homeUser, homePassword;
    std::string aimUser, aimPassword;
    std::string msnUser, msnPassword;
    bool operator==(const SavedCredentials&) const = default;
};

class CSettingsStore {
  public:
    // file: the settings file (created on first save); credentialKey: the machine's number.
    CSettingsStore(std::filesystem::path file, std::string credentialKey);

    // Missing values take their defaults: the text table's chat font and away text, flags on.
    Settings LoadSettings(const CTextTable& texts) const;
    bool SaveSettings(const Settings& settings);
    SavedCredentials LoadCredentials() const;
    // Enciphered when remember is set; otherwise all six are erased.
    bool SaveCredentials(const SavedCredentials& credentials, bool remember);

    const std::filesystem::path& File() const { return file_; }

  private:
    using Values = std::map<std::string, std::string>;
    // What can be read (nothing when the file cannot be read).
    Values Read() const;
    // False when the file exists but cannot be read whole.
    bool ReadInto(Values& values) const;
    bool Write(const Values& values) const;
    // Sets the changes and removes the names in removals.
    bool Update(const Values& changes, const std::vector<std::string>& removals = {});

    std::filesystem::path file_;
    std::string credentialKey_;
};

} // namespace corvid

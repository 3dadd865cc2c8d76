#pragma once
// The command line of corvid-server.

#include "ServerConfig.h"

#include <string>
#include <vector>

namespace corvidserver {

class Options {
  public:
    // Fills `config` from the arguments (without the program name). False with a message on a
    // bad or unknown option; `wantsHelp` is set for --help.
    static bool Parse(const std::vector<std::string>& args, ServerConfig& config, bool& wantsHelp,
                      std::string& error);

    // $CORVID_HOME/data/corvid-server.db, else $XDG_DATA_HOME/corvid/data/corvid-server.db
    // with ~/.local/share for an unset XDG_DATA_HOME.
    static std::string DefaultDbPath();

    static const char* Usage();
};

} // namespace corvidserver

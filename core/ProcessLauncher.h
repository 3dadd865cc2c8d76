// Starts an external program with an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace corvid {

class ProcessLauncher {
  public:
    virtual ~ProcessLauncher() = default;
    virtual bool Start(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

// The real one: posix_spawn, the child detached from us.
class PosixProcessLauncher : public ProcessLauncher {
  public:
    bool Start(const std::string& program, const std::vector<std::string>& arguments) override;
};

} // namespace corvid

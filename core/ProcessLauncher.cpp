#include "core/ProcessLauncher.h"

#include "core/ArgumentVector.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace corvid {

bool PosixProcessLauncher::Start(const std::string& program,
                                 const std::vector<std::string>& arguments) {
    std::vector<char*> argv = ArgumentVector(program, arguments);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    // Reap the child when it ends, so that it does not linger as a zombie.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

} // namespace corvid

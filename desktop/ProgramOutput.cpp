/*
 * Spawns a program with stdin and stderr on /dev/null and stdout on a pipe, then reads the pipe
 * until end of file or until a deadline passes. The same deadline bounds both the reading and the
 * wait for the child to exit. A child not reaped in time is killed with SIGKILL and then waited
 * for without a limit. Output is returned only when the pipe reached end of file and the program
 * exited with status 0.
 */
#include "desktop/ProgramOutput.h"

#include "core/ArgumentVector.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace corvid {

namespace {

constexpr std::size_t kMaxOutput = 64 * 1024;

} // namespace

std::optional<std::string> ProgramOutput(const std::string& program,
                                         const std::vector<std::string>& arguments,
                                         std::chrono::milliseconds limit) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = ArgumentVector(program, arguments);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // After this the parent closes its write end, so only the child holds one. A read then returns
    // 0 once the child closes its stdout; while the parent kept its own copy, end of file would
    // never come.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return std::nullopt;
    }

    std::string output;
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // The time left is recomputed on each pass, so EINTR retries and many reads all share one
        // deadline. With a 2000 ms limit and 1500 ms already spent, poll waits 500 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready{pipeEnds[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            complete = n == 0; // the end of its output
            break;
        }
        // Past 64 KiB the pipe is still drained, so the child never blocks on a full pipe, but the
        // extra bytes are dropped.
        if (output.size() < kMaxOutput)
            output.append(buffer, std::min<std::size_t>(n, kMaxOutput - output.size()));
    }
    ::close(pipeEnds[0]);
    // A program that closed its output but lingers is not waited for past the limit either.
    int status = 0;
    bool ended = false;
    // Polls with WNOHANG every 2 ms instead of blocking, so the same deadline bounds this wait.
    // Running out of time clears complete, so the result is nullopt.
    while (complete && !ended) {
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        ended = waited == pid || (waited < 0 && errno != EINTR);
        if (!ended && std::chrono::steady_clock::now() >= deadline)
            complete = false;
        else if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Reached when reading timed out, poll or read failed, or the child outlived the deadline. The
    // blocking wait after SIGKILL reaps the child.
    if (!ended) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // WIFEXITED is false for a child ended by a signal, including the SIGKILL above, so that case
    // also gives nullopt.
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

} // namespace corvid

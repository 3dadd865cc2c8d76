// A path that dies without a word: the real client signed in to the real corvid-server over
// loopback, then the loopback interface goes down, so that packets vanish and nothing is ever
// closed. The test runs in a network namespace of its own (it re-runs itself inside one), so
// that the machine's own loopback is never touched.
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/WaitUntil.h"

#include "home/CHomeClient.h"
#include "home/Registration.h"
#include "net/TcpDialer.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace corvid {
namespace {

using namespace std::chrono_literals;
using test::ServerProcess;
using test::TestClient;
using test::WaitUntil;

// Set in the copy of the test that runs inside the namespace.
constexpr char kInside[] = "CORVID_TEST_OWN_NETNS";
// The exit status of a child that could not make the namespace.
constexpr int kNoNamespace = 77;

// Runs this test program again with only `filter`, in a network namespace of its own, and
// returns its exit status (kNoNamespace when the system refused the namespace).
int RunInOwnNetworkNamespace(const std::string& filter) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Everything the child needs is made before the fork: after it only system calls run.
    std::string filterArgument = "--gtest_filter=" + filter;
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), filterArgument.data(), nullptr};
    std::string mark = std::string(kInside) + "=1";
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry)
        envp.push_back(*entry);
    envp.push_back(mark.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(kNoNamespace);
        ::execve(self.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (child < 0)
        return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Brings the namespace's loopback interface up or down.
bool SetLoopback(bool up) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        if (up)
            request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        else
            request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return ok;
}

std::string CurrentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

TEST(DeadPathTest, HomeConnectionWhosePathVanishesCountsAsLostAndComesBack) {
    if (!std::getenv(kInside)) {
        const int status = RunInOwnNetworkNamespace(CurrentTestName());
        if (status == kNoNamespace)
            GTEST_SKIP() << "no network namespace of its own could be made (that needs root "
                            "or CAP_SYS_ADMIN)";
        EXPECT_EQ(status, 0) << "the test failed inside its network namespace (output above)";
        return;
    }
    ASSERT_TRUE(SetLoopback(true)) << std::strerror(errno);
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("corvid-dead-path-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    {
        ServerProcess server(home / "server.db");
        ASSERT_TRUE(server.Running());
        ASSERT_EQ(Register("127.0.0.1", server.Port(), "alice", "pw", "alice@example.org"), "OK");
        TestClient alice(server.Port(), home / "alice");
        ASSERT_TRUE(alice.SignIn("alice", "pw"));

        // Packets vanish from now on; nothing is closed. Within two keep-alive periods the
        // client has data outstanding (a tick sends only when nothing went out since the last
        // one), and data unacknowledged for the user time-out fails the connection.
        ASSERT_TRUE(SetLoopback(false)) << std::strerror(errno);
        const auto bound = 2 * CHomeClient::kKeepAlivePeriod + TcpLiveness::kUserTimeout + 4s;
        auto homeState = [&] {
            return alice.Get<ConnectionState>(
                [](CMessenger& m) { return m.StateOf(ServiceKind::Home); });
        };
        const bool lost = WaitUntil([&] { return homeState() != ConnectionState::Online; },
                                    std::chrono::duration_cast<std::chrono::milliseconds>(bound));
        EXPECT_TRUE(lost) << "still signed in over a dead path after "
                          << std::chrono::duration_cast<std::chrono::seconds>(bound).count()
                          << " s";
        EXPECT_EQ(homeState(), ConnectionState::Reconnecting);
        EXPECT_EQ(alice.State(), UiState::SignedIn) << "the list stays while it is tried again";

        // The path comes back, and the system says so: the client signs in again.
        ASSERT_TRUE(SetLoopback(true)) << std::strerror(errno);
        alice.Run([](CMessenger& m) { m.NetworkBack(); });
        EXPECT_TRUE(WaitUntil([&] { return homeState() == ConnectionState::Online; }, 20s));
    }
    std::filesystem::remove_all(home);
}

} // namespace
} // namespace corvid

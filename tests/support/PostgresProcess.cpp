#include "support/PostgresProcess.h"

#include "support/WaitUntil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvid::test {

namespace fs = std::filesystem;

namespace {

// CORVID_PG_BIN, else the newest /usr/lib/postgresql/N/bin (Debian's layout).
std::string FindBinDir() {
    if (const char* given = std::getenv("CORVID_PG_BIN")) {
        return given;
    }
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        if (fs::exists(entry.path() / "bin" / "postgres")) {
            found.push_back(entry.path() / "bin");
        }
    }
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return std::atoi(a.parent_path().filename().c_str()) <
               std::atoi(b.parent_path().filename().c_str());
    });
    return found.empty() ? std::string() : found.back().string();
}

uint16_t FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The exit status of a child, waiting for it.
int Wait(pid_t pid) {
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

PostgresProcess& PostgresProcess::Shared() {
    static PostgresProcess server;
    return server;
}

PostgresProcess::PostgresProcess() {
    if (!Start() && pid_ > 0) {
        ::kill(pid_, SIGQUIT);
        Wait(pid_);
        pid_ = -1;
    }
}

PostgresProcess::~PostgresProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGINT); // fast shutdown: ends the sessions, then the server
        Wait(pid_);
    }
    std::error_code ec;
    if (!dir_.empty()) {
        fs::remove_all(dir_, ec);
    }
}

pid_t PostgresProcess::Spawn(const std::string& program, const std::vector<std::string>& args,
                             const std::string& logFile, bool dropPrivileges) {
    // Everything the child needs is made before fork: after it only system calls run.
    std::string path = binDir_ + "/" + program;
    std::vector<std::string> all = {path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const std::string cannotRun = "cannot run " + path + "\n";
    const pid_t parent = ::getpid();
    const bool asNobody = dropPrivileges && ::geteuid() == 0;
    pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log < 0 || ::dup2(log, STDOUT_FILENO) < 0 || ::dup2(log, STDERR_FILENO) < 0) {
        ::_exit(126);
    }
    if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)) {
        ::_exit(126);
    }
    // After the change of user, which would clear it.
    ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
    if (::getppid() != parent) {
        ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, cannotRun.data(), cannotRun.size());
    ::_exit(127);
}

bool PostgresProcess::Start() {
    binDir_ = FindBinDir();
    if (binDir_.empty() || !fs::exists(binDir_ + "/postgres")) {
        failure_ = "no PostgreSQL server programs in " +
                   (binDir_.empty() ? std::string("/usr/lib/postgresql/*/bin") : binDir_) +
                   " (install postgresql, or set CORVID_PG_BIN)";
        return false;
    }
    std::string pattern = (fs::temp_directory_path() / "corvid-pg-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        failure_ = "cannot make a temporary folder";
        return false;
    }
    dir_ = pattern;
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) {
            failure_ = "running as root and there is no user \"nobody\" to run PostgreSQL as";
            return false;
        }
        uid_ = nobody->pw_uid;
        gid_ = nobody->pw_gid;
        if (::chown(dir_.c_str(), uid_, gid_) != 0) {
            failure_ = "cannot hand " + dir_ + " to nobody";
            return false;
        }
    }
    const std::string initLog = dir_ + "/initdb.log";
    if (Wait(Spawn("initdb",
                   {"-D", dir_ + "/data", "-U", "corvid", "--auth=trust", "--no-sync",
                    "--no-locale", "-E", "UTF8"},
                   initLog, true)) != 0) {
        failure_ = "initdb failed: " + ReadFile(initLog);
        return false;
    }
    // A port found free may be taken before postgres binds it: a few tries.
    const std::string serverLog = dir_ + "/postgres.log";
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreePort();
        pid_ = Spawn("postgres",
                     {"-D", dir_ + "/data", "-h", "127.0.0.1", "-p", std::to_string(port_), "-k",
                      dir_, "-F", "-c", "full_page_writes=off", "-c", "synchronous_commit=off",
                      "-c", "shared_buffers=16MB", "-c", "max_connections=200"},
                     serverLog, true);
        bool exited = false;
        bool ready = WaitUntil(
            [&] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    exited = true;
                    return true;
                }
                return ReadFile(serverLog).find("ready to accept connections") != std::string::npos;
            },
            std::chrono::seconds(60));
        if (ready && !exited) {
            return true;
        }
        if (!exited) {
            failure_ = "postgres did not become ready within 60 s: " + ReadFile(serverLog);
            return false;
        }
        pid_ = -1;
        failure_ = "postgres failed: " + ReadFile(serverLog);
    }
    return false;
}

std::string PostgresProcess::CreateDatabase(std::string& error) {
    if (!Running()) {
        error = "PostgreSQL is not running: " + failure_;
        return {};
    }
    const std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
    const std::string log = dir_ + "/createdb.log";
    if (Wait(Spawn("createdb",
                   {"-h", "127.0.0.1", "-p", std::to_string(port_), "-U", "corvid", name}, log,
                   false)) != 0) {
        error = "createdb failed: " + ReadFile(log);
        return {};
    }
    return Url(name);
}

std::string PostgresProcess::Url(const std::string& database) const {
    return "postgresql://corvid@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

} // namespace corvid::test

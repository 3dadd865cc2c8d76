#include "WebGate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace corvidserver {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// False when the deadline passed or the peer went away.
bool SendAll(int fd, const char* data, size_t size, Clock::time_point deadline) {
    while (size > 0) {
        pollfd p{fd, POLLOUT, 0};
        int wait = MillisecondsLeft(deadline);
        if (wait == 0 || ::poll(&p, 1, wait) <= 0) {
            return false;
        }
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void Refuse(int fd, const char* status) {
    std::string answer = std::string("HTTP/1.1 ") + status +
                         "\r\nContent-Type: text/plain\r\nContent-Length: " +
                         std::to_string(std::strlen(status) + 1) + "\r\nConnection: close\r\n\r\n" +
                         status + "\n";
    SendAll(fd, answer.data(), answer.size(), Clock::now() + std::chrono::seconds(2));
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A request that announces a body: only GET pages are served, so none is read.
bool HasBody(const std::string& head) {
    const std::string lower = Lower(head);
    if (lower.find("\ntransfer-encoding:") != std::string::npos) {
        return true;
    }
    size_t at = lower.find("\ncontent-length:");
    if (at == std::string::npos) {
        return false;
    }
    // Any length but a plain zero ("0", "00") is a body.
    at = lower.find_first_not_of(" \t", at + 16);
    const size_t end = lower.find_first_of("\r\n", at);
    const std::string value = at == std::string::npos ? std::string() : lower.substr(at, end - at);
    return value.empty() || value.find_first_not_of('0') != std::string::npos;
}

int ConnectPageServer(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

} // namespace

WebGate::WebGate(int listener, std::string pageServerPath, Limits limits)
    : listener_(listener), pageServerPath_(std::move(pageServerPath)), limits_(limits) {}

WebGate::~WebGate() {
    Stop();
}

void WebGate::Start() {
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        wake_[0] = wake_[1] = -1;
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
    for (int i = 0; i < limits_.workers; ++i) {
        workers_.emplace_back([this] { Work(); });
    }
}

void WebGate::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    ready_.notify_all();
    if (wake_[1] >= 0) {
        char byte = 0;
        [[maybe_unused]] ssize_t ignored = ::write(wake_[1], &byte, 1);
    }
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    for (std::thread& worker : workers_) {
        worker.join();
    }
    workers_.clear();
    for (int fd : waiting_) {
        ::close(fd);
    }
    waiting_.clear();
    for (int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    listener_ = wake_[0] = wake_[1] = -1;
}

void WebGate::AcceptLoop() {
    for (;;) {
        pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (p[1].revents != 0) {
            return;
        }
        if ((p[0].revents & POLLIN) == 0) {
            continue;
        }
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EMFILE || errno == ENFILE) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;
        }
        std::unique_lock lock(mutex_);
        if (waiting_.size() >= limits_.maxWaiting) {
            lock.unlock();
            ::close(client); // overloaded: the newest waits least by going at once
            continue;
        }
        waiting_.push_back(client);
        lock.unlock();
        ready_.notify_one();
    }
}

void WebGate::Work() {
    for (;;) {
        int client = -1;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) {
                return;
            }
            client = waiting_.front();
            waiting_.pop_front();
        }
        Serve(client);
        ::close(client);
    }
}

void WebGate::Serve(int client) {
    // The head, whole, within its bounds.
    std::string head;
    const auto headDeadline = Clock::now() + std::chrono::seconds(limits_.headSeconds);
    char buffer[4096];
    for (;;) {
        size_t end = head.find("\r\n\r\n");
        if (end != std::string::npos) {
            head.resize(end + 4); // anything after the head is not passed on
            break;
        }
        if (head.size() > limits_.maxHeadBytes) {
            Refuse(client, "431 Request Header Fields Too Large");
            return;
        }
        pollfd p{client, POLLIN, 0};
        int wait = MillisecondsLeft(headDeadline);
        if (wait == 0 || ::poll(&p, 1, wait) <= 0) {
            Refuse(client, "408 Request Timeout");
            return;
        }
        size_t room = std::min(sizeof buffer, limits_.maxHeadBytes + 4 - head.size());
        ssize_t n = ::recv(client, buffer, room, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        head.append(buffer, static_cast<size_t>(n));
    }
    if (HasBody(head)) {
        Refuse(client, "413 Payload Too Large");
        return;
    }

    int pages = ConnectPageServer(pageServerPath_);
    if (pages < 0) {
        Refuse(client, "503 Service Unavailable");
        return;
    }
    const auto answerDeadline = Clock::now() + std::chrono::seconds(limits_.answerSeconds);
    // The page server takes one request per connection: it answers and closes. (Closing our
    // side early would make it take the reader for gone and not answer.)
    if (SendAll(pages, head.data(), head.size(), answerDeadline)) {
        size_t relayed = 0;
        for (;;) {
            pollfd p{pages, POLLIN, 0};
            int wait = MillisecondsLeft(answerDeadline);
            if (wait == 0 || ::poll(&p, 1, wait) <= 0) {
                break;
            }
            ssize_t n = ::recv(pages, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            relayed += static_cast<size_t>(n);
            if (relayed > limits_.maxAnswerBytes ||
                !SendAll(client, buffer, static_cast<size_t>(n), answerDeadline)) {
                break;
            }
        }
    }
    ::close(pages);
}

} // namespace corvidserver

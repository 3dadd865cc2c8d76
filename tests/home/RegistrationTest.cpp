#include "home/HomeCodec.h"
#include "home/Registration.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace corvid {
namespace {

TEST(RegistrationTest, FormChecksInDialogOrder) {
    struct Case {
        RegistrationForm form;
        RegistrationCheck expected;
    };
    const Case cases[] = {
        {{"bob", "pw", "pw", "bob@example.org"}, RegistrationCheck::Ok},
        {{"   ", "pw", "pw", "bob@example.org"}, RegistrationCheck::MissingFields},
        {{"bob", "pw", "pw", ""}, RegistrationCheck::MissingFields},
        {{"b::ob", "pw", "pw", "bob@example.org"}, RegistrationCheck::InvalidCharacters},
        {{"bob", "p~w", "p~w", "bob@example.org"}, RegistrationCheck::InvalidCharacters},
        {{"bob", "pw", "pw", "bob*|@example.org"}, RegistrationCheck::InvalidCharacters},
        {{"bob", "pw", "px", "bob@example.org"}, RegistrationCheck::PasswordMismatch},
        {{"bob", "pw", "pw", "bob.example.org"}, RegistrationCheck::InvalidEmail},
        {{"bob", "pw", "pw", "bob@example"}, RegistrationCheck::InvalidEmail},
        // Fields are trimmed before they are compared.
        {{" bob ", " pw", "pw ", " bob@example.org "}, RegistrationCheck::Ok},
    };
    for (const Case& c : cases) {
        RegistrationForm form = c.form;
        EXPECT_EQ(CheckRegistration(form), c.expected) << c.form.userName << "/" << c.form.email;
    }
    RegistrationForm trimmed{" bob ", " pw", "pw ", " a@b.c "};
    CheckRegistration(trimmed);
    EXPECT_EQ(trimmed.userName, "bob");
    EXPECT_EQ(trimmed.email, "a@b.c");
}

TEST(RegistrationTest, ReplyOutcomes) {
    EXPECT_EQ(OutcomeOfReply("OK"), RegistrationOutcome::Registered);
    EXPECT_EQ(OutcomeOfReply("ERROR"), RegistrationOutcome::NameTaken);
    EXPECT_EQ(OutcomeOfReply(""), RegistrationOutcome::Failed);
    EXPECT_EQ(OutcomeOfReply("O"), RegistrationOutcome::Failed);
    EXPECT_EQ(RegistrationOutcomeSlot(RegistrationOutcome::Failed), 23);
}

// A one-connection server that records the request and answers with the given packets.
class OneShotServer {
  public:
    explicit OneShotServer(std::vector<std::string> packets) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, packets = std::move(packets)] {
            int peer = ::accept(listener_, nullptr, nullptr);
            char buffer[512];
            ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got > 0)
                request_.assign(buffer, static_cast<std::size_t>(got));
            for (const std::string& packet : packets) {
                ::send(peer, packet.data(), packet.size(), MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ::close(peer);
        });
    }
    ~OneShotServer() {
        thread_.join();
        ::close(listener_);
    }
    std::string Port() const { return std::to_string(port_); }
    std::string Request() {
        thread_.join();
        thread_ = std::thread([] {});
        return request_;
    }

  private:
    int listener_ = -1;
    unsigned short port_ = 0;
    std::thread thread_;
    std::string request_;
};

TEST(RegistrationTest, ExchangeSendsRot13PasswordAndReadsOneReply) {
    OneShotServer server({Base64Encode("ok") + "=\r\n"});
    EXPECT_EQ(Register("127.0.0.1", server.Port(), "bob", "Secret9", "bob@example.org"), "OK");
    EXPECT_EQ(server.Request(), Base64Encode("REGISTER:bob:Frperg9:bob@example.org") + "\r\n");
}

TEST(RegistrationTest, ReplyInTwoPacketsIsNotAWord) {
    std::string reply = Base64Encode("ERROR");
    OneShotServer server({reply.substr(0, 3), reply.substr(3) + "\r\n"});
    EXPECT_EQ(OutcomeOfReply(Register("127.0.0.1", server.Port(), "bob", "pw", "b@x.y")),
              RegistrationOutcome::Failed);
}

TEST(RegistrationTest, UnreachableServerFails) {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe); // nothing listens there now
    EXPECT_EQ(Register("127.0.0.1", std::to_string(ntohs(address.sin_port)), "bob", "pw", "b@x.y"),
              "");
    EXPECT_EQ(Register("127.0.0.1", "not-a-port", "bob", "pw", "b@x.y"), "");
}

} // namespace
} // namespace corvid

// relay_floor: the least a home server can do for load_home, as a yardstick for corvid-server.
// One thread, one Asio loop, no store: REGISTER answers "OK", LOGIN answers empty lists, IM is
// passed to the named user if signed in. Takes the server's command line and ignores the rest.
#include "load_home_wire.h"

#include <asio.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

using asio::ip::tcp;
using loadhome::Base64;
using loadhome::Unbase64;

class Relay;

// One client connection, kept alive by the shared_ptr that each pending async handler captures; it
// is freed once no read or write is pending.
class Conn : public std::enable_shared_from_this<Conn> {
  public:
    Conn(tcp::socket socket, Relay& relay) : socket_(std::move(socket)), relay_(relay) {}
    void Start() {
        socket_.set_option(tcp::no_delay(true));
        Read();
    }
    // A write starts only if none is under way; otherwise the completion handler sends the queued
    // bytes next. The '=' before CRLF gives load_home's parser its terminator even when the Base64
    // needs no padding.
    void Send(const std::string& line) {
        out_ += Base64(line);
        out_ += "=\r\n";
        if (writing_.empty()) {
            Write();
        }
    }
    // The socket closes once a write completes with nothing more queued, so the reply queued just
    // before this call is sent first.
    void CloseAfterWrite() { closing_ = true; }
    const std::string& Name() const { return name_; }

  private:
    void Read();
    void Write() {
        // writing_ must stay unchanged until the write completes, because the buffer points into
        // it; replies queued meanwhile go to out_.
        writing_.swap(out_);
        asio::async_write(socket_, asio::buffer(writing_),
                          [self = shared_from_this()](const asio::error_code& ec, size_t) {
                              self->writing_.clear();
                              if (ec) {
                                  return;
                              }
                              if (!self->out_.empty()) {
                                  self->Write();
                              } else if (self->closing_) {
                                  asio::error_code ignored;
                                  self->socket_.close(ignored);
                              }
                          });
    }
    void Handle(const std::string& line);

    tcp::socket socket_;
    Relay& relay_;
    char buffer_[16384];
    std::string in_, out_, writing_, name_;
    bool closing_ = false;
};

class Relay {
  public:
    // Maps a signed-in name to its connection. An entry is erased when that connection's read
    // fails, but only if no later LOGIN has replaced it.
    std::unordered_map<std::string, Conn*> online;
};

void Conn::Read() {
    socket_.async_read_some(
        asio::buffer(buffer_), [self = shared_from_this()](const asio::error_code& ec, size_t n) {
            if (ec) {
                auto it = self->relay_.online.find(self->name_);
                if (it != self->relay_.online.end() && it->second == self.get()) {
                    self->relay_.online.erase(it);
                }
                return;
            }
            self->in_.append(self->buffer_, n);
            size_t start = 0;
            // Each LF ends a command. Leading zero bytes and spaces are dropped, and the CR is
            // left to Unbase64, which skips it.
            for (size_t end; (end = self->in_.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                std::string_view wire(self->in_.data() + start, end - start);
                while (!wire.empty() && (wire.front() == '\0' || wire.front() == ' ')) {
                    wire.remove_prefix(1);
                }
                if (!wire.empty()) {
                    self->Handle(Unbase64(wire));
                }
            }
            self->in_.erase(0, start);
            self->Read();
        });
}

// The command runs up to the first colon and the argument up to the second. Lines without a colon
// and unknown commands get no answer.
void Conn::Handle(const std::string& line) {
    size_t colon = line.find(':');
    std::string_view command = std::string_view(line).substr(0, colon);
    if (colon == std::string::npos) {
        return;
    }
    size_t second = line.find(':', colon + 1);
    std::string arg = line.substr(colon + 1, second == std::string::npos ? std::string::npos
                                                                         : second - colon - 1);
    if (command == "REGISTER") {
        Send("OK");
        CloseAfterWrite();
    } else if (command == "LOGIN") {
        name_ = arg;
        // A later LOGIN under the same name replaces the entry, so messages go to the newest
        // connection.
        relay_.online[name_] = this;
        Send("BUDDIES:*|");
        Send("BLOCKS:0");
    } else if (command == "IM" && !name_.empty() && second != std::string::npos) {
        auto it = relay_.online.find(arg);
        if (it != relay_.online.end()) {
            // "IM:to:font:text" becomes "IM_IN:from:font:info:text".
            size_t third = line.find(':', second + 1);
            if (third == std::string::npos) {
                return;
            }
            // load_home's trailing ":t:<ns>" stays at the end of the line, where its rfind finds
            // the timestamp.
            it->second->Send("IM_IN:" + name_ + line.substr(second, third - second) + ":" + name_ +
                             "@example.org" + line.substr(third));
        }
    }
}

// Re-arms itself after every accept, including failed ones, so the acceptor keeps listening.
void Accept(tcp::acceptor& acceptor, Relay& relay) {
    acceptor.async_accept([&acceptor, &relay](const asio::error_code& ec, tcp::socket socket) {
        if (!ec) {
            std::make_shared<Conn>(std::move(socket), relay)->Start();
        }
        Accept(acceptor, relay);
    });
}

} // namespace

// A single thread serves everything, so the online map needs no lock. It binds port 0 and prints
// the "listening" line that ServerProcess::Start waits for, flushing it because stdout is a pipe.
// SIGTERM, sent by ServerProcess's destructor, stops the loop.
int main() {
    asio::io_context io(1);
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    Relay relay;
    Accept(acceptor, relay);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&io](const asio::error_code&, int) { io.stop(); });
    std::printf("listening 127.0.0.1:%u\n", acceptor.local_endpoint().port());
    std::fflush(stdout);
    io.run();
    return 0;
}

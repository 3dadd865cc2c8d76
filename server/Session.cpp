#include "Session.h"

#include "Hub.h"
#include "LineCodec.h"

namespace corvidserver {

namespace {

// How long a connection that was told to go may take to read its last replies.
constexpr auto kFlushGrace = std::chrono::seconds(5);
constexpr size_t kKeepWriteCapacity = 4096;

std::string AddressOf(const asio::ip::tcp::socket& socket) {
    asio::error_code ec;
    auto endpoint = socket.remote_endpoint(ec);
    if (ec) {
        return "unknown";
    }
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

} // namespace

Session::Session(asio::ip::tcp::socket socket, uint64_t id, SessionContext& context)
    : socket_(std::move(socket)), id_(id), context_(context), address_(AddressOf(socket_)),
      cutter_(context.maxLine), flood_(context.floodPerSecond), lastInput_(Clock::now()) {}

Session::Session(asio::ip::tcp::socket socket, asio::ssl::context& tls, uint64_t id,
                 SessionContext& context)
    : socket_(socket.get_executor()), tls_(std::make_unique<Tls>(std::move(socket), tls)), id_(id),
      context_(context), address_(AddressOf(tls_->stream.next_layer())), cutter_(context.maxLine),
      flood_(context.floodPerSecond), lastInput_(Clock::now()) {}

void Session::Start() {
    asio::error_code ec;
    Lowest().set_option(asio::ip::tcp::no_delay(true), ec);
    if (!tls_) {
        socket_.non_blocking(true, ec);
        Begin();
        return;
    }
    // The idle sweep ends a handshake that never finishes.
    tls_->stream.async_handshake(asio::ssl::stream_base::server,
                                 [self = shared_from_this()](const asio::error_code& handshakeEc) {
                                     if (self->closed_) {
                                         return;
                                     }
                                     if (handshakeEc) {
                                         if (self->context_.log) {
                                             self->context_.log(
                                                 "TLS handshake with " + self->address_ +
                                                 " failed: " + handshakeEc.message());
                                         }
                                         self->Close("TLS handshake failed");
                                         return;
                                     }
                                     self->Begin();
                                 });
}

void Session::Begin() {
    context_.hub.Attach(*this);
    if (context_.log) {
        context_.log("connection from " + address_);
    }
    WaitForInput();
}

void Session::WaitForInput() {
    if (tls_) {
        tls_->stream.async_read_some(
            asio::buffer(tls_->buffer),
            [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                if (self->closed_ || self->closing_) {
                    return;
                }
                if (ec) {
                    self->Close(ec == asio::error::eof || ec == asio::ssl::error::stream_truncated
                                    ? "closed by peer"
                                    : "read failed");
                    return;
                }
                self->Consume(self->tls_->buffer.data(), n);
            });
        return;
    }
    socket_.async_wait(asio::ip::tcp::socket::wait_read,
                       [self = shared_from_this()](const asio::error_code& ec) {
                           if (self->closed_ || self->closing_) {
                               return;
                           }
                           if (ec) {
                               self->Close("read failed");
                               return;
                           }
                           self->ReadAvailable();
                       });
}

void Session::ReadAvailable() {
    asio::error_code ec;
    size_t n = socket_.read_some(asio::buffer(context_.readBuffer), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
        WaitForInput();
        return;
    }
    if (ec) {
        Close(ec == asio::error::eof ? "closed by peer" : "read failed");
        return;
    }
    Consume(context_.readBuffer.data(), n);
}

void Session::Consume(const char* data, size_t n) {
    lastInput_ = Clock::now();
    // A stranger gets the tight bound; a signed-in user may upload a whole contact file, and an
    // over-long line costs that user only the line.
    if (context_.hub.SignedIn(*this)) {
        cutter_.SetLimit(context_.maxSignedInLine, LineCutter::Overflow::Skip);
    } else {
        cutter_.SetLimit(context_.maxLine, LineCutter::Overflow::Fail);
    }
    size_t skipped = cutter_.Skipped();
    std::vector<std::string> lines;
    if (!cutter_.Feed(std::string_view(data, n), lines)) {
        Close("line too long");
        return;
    }
    if (cutter_.Skipped() != skipped && context_.log) {
        context_.log("connection from " + address_ + " (" + context_.hub.UserOf(*this) +
                     "): skipped a line of more than " + std::to_string(context_.maxSignedInLine) +
                     " bytes");
    }
    Process(lines);
    if (!closed_ && !closing_) {
        WaitForInput();
    }
}

void Session::Process(std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        if (closed_ || closing_) {
            return;
        }
        if (line.empty()) {
            continue; // keep-alive: it already refreshed the idle clock
        }
        switch (flood_.Admit(Clock::now())) {
        case FloodGate::Verdict::Pass:
            break;
        case FloodGate::Verdict::DropAndWarn:
            Deliver("ERROR:CV2");
            continue;
        case FloodGate::Verdict::Drop:
            continue;
        }
        auto command = LineCodec::DecodeCommand(line);
        if (command && !command->empty()) {
            context_.hub.Command(*this, *command);
        }
    }
}

void Session::Deliver(std::string_view line) {
    if (closed_ || overflowed_) {
        return;
    }
    LineCodec::AppendReply(outbox_, line);
    if (outbox_.size() + writing_.size() > context_.maxOutput) {
        // Closed from the loop, not here: the Hub is in the middle of sending.
        overflowed_ = true;
        closing_ = true;
        std::string().swap(outbox_);
        asio::post(Lowest().get_executor(),
                   [self = shared_from_this()] { self->Close("not reading its replies"); });
        return;
    }
    // Replies made while the loop is still handling other connections' input wait for the end
    // of that turn, so that several replies to one connection cost one write.
    if (writing_.empty() && !flushQueued_) {
        flushQueued_ = true;
        asio::post(Lowest().get_executor(), [self = shared_from_this()] { self->Flush(); });
    }
}

void Session::Flush() {
    flushQueued_ = false;
    if (!closed_ && writing_.empty() && !outbox_.empty()) {
        StartWrite();
    }
}

void Session::StartWrite() {
    writing_.swap(outbox_);
    auto written = [self = shared_from_this()](const asio::error_code& ec, size_t) {
        if (self->closed_) {
            return;
        }
        if (ec) {
            self->Close("write failed");
            return;
        }
        self->writing_.clear();
        if (!self->outbox_.empty()) {
            if (self->writing_.capacity() > kKeepWriteCapacity) {
                std::string().swap(self->writing_);
            }
            self->StartWrite();
        } else if (self->closing_) {
            self->Close("done");
        } else {
            // Nothing more to say: most connections stay quiet for long, so they keep no
            // buffers (both are made again by the next reply).
            std::string().swap(self->writing_);
            std::string().swap(self->outbox_);
            // May queue more replies, which starts the next write.
            self->context_.hub.Drained(*self);
        }
    };
    if (tls_) {
        asio::async_write(tls_->stream, asio::buffer(writing_), std::move(written));
    } else {
        asio::async_write(socket_, asio::buffer(writing_), std::move(written));
    }
}

void Session::Disconnect() {
    if (closed_ || closing_) {
        return;
    }
    closing_ = true;
    closingSince_ = Clock::now();
    if (writing_.empty() && outbox_.empty()) {
        // Never close from inside a Hub call: the Hub may still be working on this connection.
        asio::post(Lowest().get_executor(), [self = shared_from_this()] { self->Close("done"); });
    }
}

void Session::CheckIdle(Clock::time_point now) {
    if (closed_) {
        return;
    }
    if (closing_) {
        if (now - closingSince_ > kFlushGrace) {
            Close("did not read its last replies");
        }
        return;
    }
    auto limit = context_.hub.SignedIn(*this) ? context_.idle : context_.unauthenticatedIdle;
    if (now - lastInput_ > limit) {
        Close("idle");
    }
}

void Session::Close(const char* why) {
    if (closed_) {
        return;
    }
    closed_ = true;
    std::string user = context_.hub.UserOf(*this);
    context_.hub.Detach(*this);
    asio::error_code ec;
    Lowest().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    Lowest().close(ec);
    if (context_.log) {
        context_.log("connection from " + address_ + (user.empty() ? "" : " (" + user + ")") +
                     " ended: " + why);
    }
    context_.closed(id_);
}

} // namespace corvidserver

// Arbitrary bytes through the server's line cutter, decoder and command handling, for three
// connections at once against an in-memory store. No network.
#include "Hub.h"
#include "LineCodec.h"
#include "LineCutter.h"
#include "PasswordHasher.h"
#include "Peer.h"
#include "Store.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvidserver;

class RecordingPeer : public Peer {
  public:
    explicit RecordingPeer(uint64_t id) : id_(id) {}
    uint64_t Id() const override { return id_; }
    void Deliver(std::string_view line) override {
        // Whatever the server says must survive its own wire encoding unchanged.
        std::string wire = LineCodec::EncodeReply(line);
        auto back = LineCodec::Base64Decode(wire.substr(0, wire.size() - 3));
        if (!back || *back != line) {
            std::abort();
        }
        ++delivered_;
    }
    void Disconnect() override { disconnected_ = true; }
    std::string RemoteAddress() const override { return "127.0.0.1"; }

    bool disconnected_ = false;
    size_t delivered_ = 0;

  private:
    uint64_t id_;
};

std::string Wire(const std::string& line) {
    return LineCodec::Base64Encode(line) + "\r\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto store = Store::Open(":memory:", error);
    if (!store) {
        std::abort();
    }
    PasswordHasher hasher(1);
    for (const char* name : {"alice", "bob", "carol"}) {
        store->CreateAccount({name, name, std::string(name) + "@x", hasher.Hash("pw")});
    }
    Hub hub(*store, hasher, [](std::function<void()> work, std::function<void()> done) {
        work();
        done();
    });

    constexpr size_t kPeers = 3;
    std::vector<std::unique_ptr<RecordingPeer>> peers;
    std::vector<LineCutter> cutters(kPeers, LineCutter(8192));
    uint64_t nextId = 0;
    for (size_t i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<RecordingPeer>(++nextId));
        hub.Attach(*peers[i]);
    }
    std::vector<std::string> greetings = {Wire("LOGIN:alice:" + LineCodec::Rot13("pw") + ":f:1"),
                                          Wire("LOGIN:bob:" + LineCodec::Rot13("pw") + ":f:1"), ""};

    auto feed = [&](size_t who, std::string_view bytes) {
        std::vector<std::string> lines;
        bool ok = cutters[who].Feed(bytes, lines);
        for (const auto& line : lines) {
            if (peers[who]->disconnected_) {
                break;
            }
            if (auto command = LineCodec::DecodeCommand(line); command && !command->empty()) {
                hub.Command(*peers[who], *command);
            }
        }
        if (!ok || peers[who]->disconnected_) {
            // The connection ends; a new one takes its place.
            hub.Detach(*peers[who]);
            peers[who] = std::make_unique<RecordingPeer>(++nextId);
            cutters[who] = LineCutter(8192);
            hub.Attach(*peers[who]);
        }
    };
    for (size_t i = 0; i < kPeers; ++i) {
        feed(i, greetings[i]);
    }
    // Each chunk: a byte naming the connection, a length byte, then that many bytes. Raw bytes
    // exercise the cutter and decoder; a set high bit wraps the chunk as one Base64 command so
    // that the command handling gets real input too.
    size_t at = 0;
    while (at + 2 <= size) {
        uint8_t selector = data[at];
        size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        std::string chunk(reinterpret_cast<const char*>(data + at + 2), length);
        at += 2 + length;
        feed(selector % kPeers, selector & 0x80 ? Wire(chunk) : chunk);
    }
    for (auto& peer : peers) {
        hub.Detach(*peer);
    }
    return 0;
}

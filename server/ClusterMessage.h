#pragma once
// What one node tells another about a user, and its form on the Redis channels: "corvid1", a
// kind letter, then seven fields each written as its decimal length, ":" and its bytes. Lengths
// rather than separators, so that a message text crosses whole whatever it holds.

#include <optional>
#include <string>
#include <string_view>

namespace corvidserver {

struct ClusterMessage {
    enum class Kind : char {
        Im = 'I',        // a message for the channel's user
        Kick = 'K',      // the user signed in on another node: end the session here
        Seen = 'S',      // `from` now shows `letter` to the channel's user (a block changed)
        Meeting = 'N',   // `from` asks the channel's user to a meeting
        GoMeeting = 'G', // `from` accepts the channel's user's request; `text` is the address
        Presence = 'P',  // `from`'s status, on the user's presence channel and in its record
        Stored = 'W',    // a message for the channel's user went to the store: read it from there
    };
    Kind kind = Kind::Im;
    std::string node; // the node that sent it
    std::string fromKey, fromName, fromEmail;
    std::string font;
    std::string text;
    char letter = 0; // status letter for Seen and Presence, else 0

    std::string Encode() const;
    // Nothing for anything but a whole, well-formed message of a known kind and version.
    static std::optional<ClusterMessage> Decode(std::string_view bytes);

    bool operator==(const ClusterMessage&) const = default;
};

} // namespace corvidserver

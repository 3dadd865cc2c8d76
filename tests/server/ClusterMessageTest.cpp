// The form of what nodes send each other: every kind and awkward text survives a round trip,
// and anything but a whole, well-formed message is refused.
#include "ClusterMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvidserver {
namespace {

using Kind = ClusterMessage::Kind;

ClusterMessage Make(Kind kind, std::string text = {}, char letter = 0) {
    ClusterMessage m;
    m.kind = kind;
    m.node = "host:2002";
    m.fromKey = "alice smith";
    m.fromName = "Alice Smith";
    m.fromEmail = "alice@example.org";
    m.font = "Arial|10";
    m.text = std::move(text);
    m.letter = letter;
    return m;
}

TEST(ClusterMessageTest, EveryKindAndTextComesBackWhole) {
    std::string binary("a:1:\0b\r\n12:x", 13);
    std::vector<ClusterMessage> cases = {
        Make(Kind::Im, "hello"),
        Make(Kind::Im, std::string(4096, ':')),
        Make(Kind::Im, binary),
        Make(Kind::Im, "7:corvid1I0:"),
        Make(Kind::Kick),
        Make(Kind::Seen, {}, 'F'),
        Make(Kind::Meeting),
        Make(Kind::GoMeeting, "127.0.0.2"),
        Make(Kind::Presence, "run", 'A'),
        Make(Kind::Stored),
        ClusterMessage{},
    };
    for (const auto& m : cases) {
        auto back = ClusterMessage::Decode(m.Encode());
        ASSERT_TRUE(back.has_value()) << m.Encode();
        EXPECT_EQ(*back, m) << m.Encode();
    }
}

TEST(ClusterMessageTest, RefusesWhatIsNotWholeAndWellFormed) {
    const std::string good = Make(Kind::Im, "hi", 'N').Encode();
    ASSERT_TRUE(ClusterMessage::Decode(good));
    const std::vector<std::string> bad = {
        "",
        "corvid1",
        "corvid2" + good.substr(7),         // a later version
        "corvid1X" + good.substr(8),        // unknown kind
        good.substr(0, good.size() - 1),    // cut short
        good + "0:",                        // something after the end
        "corvid1I9:host:2002",              // one field only
        "corvid1I09:host:20020:0:0:0:0:0:", // a length with a leading zero
        "corvid1I-1:0:0:0:0:0:0:",          // a length that is no number
        "corvid1I:0:0:0:0:0:0:",            // no length
        "corvid1I99999999:0:0:0:0:0:0:",    // a length beyond any field
        "corvid1I0:0:0:0:0:0:2:NN",         // a status of two letters
        "corvid1I1000:x0:0:0:0:0:0:",       // a length past the end
    };
    for (const auto& bytes : bad) {
        EXPECT_FALSE(ClusterMessage::Decode(bytes)) << bytes;
    }
}

} // namespace
} // namespace corvidserver

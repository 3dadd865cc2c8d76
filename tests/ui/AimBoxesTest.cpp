// An AIM error while the room goes on talking: it is a notice, and what the server sends behind
// it reaches the window at once.
#include "AimChatFixture.h"

namespace corvid {
namespace {

class AimBoxesTest : public test::AimChatFixture {};

TEST_F(AimBoxesTest, AnErrorIsANoticeThatHoldsNothingBehindIt) {
    SignIn();
    ASSERT_TRUE(Bot("Bob"));
    CChatRoomDlg* window = Join("Lobby");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(BotJoins("Bob", "Lobby"));

    ASSERT_TRUE(Control(R"({"cmd":"send","user":"alice","text":"ERROR:903"})"));
    ASSERT_TRUE(BotSays("Bob", "Lobby", "behind the error"));
    ASSERT_TRUE(PumpUntil([&] { return !feedback_.Messages().empty(); }));
    EXPECT_EQ(feedback_.Messages()[0].text,
              "A message has been dropped, you are exceeding the server speed limit");
    EXPECT_FALSE(feedback_.Messages()[0].modal);
    EXPECT_TRUE(PumpUntil(
        [&] { return History(window).contains(QStringLiteral("behind the error")); }, 5000));
}

} // namespace
} // namespace corvid

// An AIM error box is up while the room goes on talking: what the server sends behind the
// error is shown at once, not when the user closes the box.
#include "AimChatFixture.h"

namespace corvid {
namespace {

class AimBoxesTest : public test::AimChatFixture {};

TEST_F(AimBoxesTest, AnErrorBoxDoesNotHoldTheTextsBehindIt) {
    SignIn();
    ASSERT_TRUE(Bot("Bob"));
    CChatRoomDlg* window = Join("Lobby");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(BotJoins("Bob", "Lobby"));

    // While the box is up (its own event loop runs), Bob's line must reach the window.
    bool lineWhileBoxUp = false;
    feedback_.WhileShowing([&] {
        lineWhileBoxUp = PumpUntil(
            [&] { return History(window).contains(QStringLiteral("behind the error")); }, 5000);
    });
    ASSERT_TRUE(Control(R"({"cmd":"send","user":"alice","text":"ERROR:903"})"));
    ASSERT_TRUE(BotSays("Bob", "Lobby", "behind the error"));
    ASSERT_TRUE(PumpUntil([&] { return !feedback_.Messages().empty(); }));
    EXPECT_EQ(feedback_.Messages()[0].text,
              "A message has been dropped, you are exceeding the server speed limit");
    EXPECT_TRUE(lineWhileBoxUp);
}

} // namespace
} // namespace corvid

#include "FloodGate.h"

#include <gtest/gtest.h>

namespace corvidserver {
namespace {

using Verdict = FloodGate::Verdict;
using ms = std::chrono::milliseconds;

TEST(FloodGateTest, AdmitsTheLimitPerSlidingSecondAndWarnsOncePerSecond) {
    FloodGate gate(3);
    FloodGate::Clock::time_point t0{};
    EXPECT_EQ(gate.Admit(t0), Verdict::Pass);
    EXPECT_EQ(gate.Admit(t0 + ms(100)), Verdict::Pass);
    EXPECT_EQ(gate.Admit(t0 + ms(200)), Verdict::Pass);
    EXPECT_EQ(gate.Admit(t0 + ms(300)), Verdict::DropAndWarn);
    EXPECT_EQ(gate.Admit(t0 + ms(400)), Verdict::Drop);
    EXPECT_EQ(gate.Admit(t0 + ms(999)), Verdict::Drop);
    // The first admitted command has left the window: one slot is free again.
    EXPECT_EQ(gate.Admit(t0 + ms(1000)), Verdict::Pass);
    EXPECT_EQ(gate.Admit(t0 + ms(1050)), Verdict::Drop);
    EXPECT_EQ(gate.Admit(t0 + ms(1100)), Verdict::Pass);
    EXPECT_EQ(gate.Admit(t0 + ms(1200)), Verdict::Pass);
    // Still flooding, and a second after the last warning: warn again.
    EXPECT_EQ(gate.Admit(t0 + ms(1300)), Verdict::DropAndWarn);
}

TEST(FloodGateTest, SteadyRateBelowTheLimitIsNeverDropped) {
    FloodGate gate(20);
    FloodGate::Clock::time_point t{};
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(gate.Admit(t), Verdict::Pass) << i;
        t += ms(51);
    }
}

TEST(FloodGateTest, ZeroMeansNoLimit) {
    FloodGate gate(0);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(gate.Admit(FloodGate::Clock::time_point{}), Verdict::Pass);
    }
}

} // namespace
} // namespace corvidserver

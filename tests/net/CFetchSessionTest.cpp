// The progress texts and figures of a fetch's body, from the byte count and the time taken.
#include "net/curl/CFetchSession.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvid {
namespace {

struct ProgressCase {
    std::uint64_t total;
    double seconds;
    std::string text;
    double rate;
};

TEST(FetchSessionTest, TheRateShowsOnceAWholeSecondHasPassed) {
    const std::vector<ProgressCase> cases = {
        {0, 0.0, "Read 0 bytes", 0.0},
        {4095, 0.0, "Read 4095 bytes", 0.0},
        {4096, 0.5, "Read 4096 bytes", 8.0},
        {10240, 0.999, "Read 10240 bytes", 10240.0 / 1024 / 0.999},
        {10240, 1.0, "Read 10240 bytes (10.0 Kb/s)", 10.0},
        {1536, 2.0, "Read 1536 bytes (0.8 Kb/s)", 0.75},
        {5000000000ULL, 4.0, "Read 5000000000 bytes (1220703.1 Kb/s)", 5000000000.0 / 4096},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::chrono::duration<double> elapsed(c.seconds);
        EXPECT_EQ(CFetchSession::ReadStatus(c.total, elapsed), c.text);
        EXPECT_DOUBLE_EQ(CFetchSession::Rate(c.total, elapsed), c.rate);
    }
}

TEST(FetchSessionTest, AStatusTextIsCutTo511Characters) {
    auto session = CFetchSession::Create({});
    ASSERT_TRUE(session);
    std::vector<std::string> seen;
    session->SetStatusSink([&](const std::string& text) { seen.push_back(text); });
    session->SetStatus(std::string(600, 'x'));
    EXPECT_EQ(session->StatusText(), std::string(511, 'x'));
    EXPECT_EQ(seen, std::vector<std::string>{std::string(511, 'x')});
}

} // namespace
} // namespace corvid

// The AIM message pace against the service's published rate limit for IMs: a moving average
// of the gaps between the last 20 messages, starting at (and never above) 6000 ms, below 4000
// ms of which messages are dropped with "ERROR:903".
#include "aim/AimSettings.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace corvid {
namespace {

using std::chrono::milliseconds;

class ServiceLimit {
  public:
    // One message arrives; false when the service would drop it.
    bool Arrive(SendPacer::Clock::time_point at) {
        if (last_) {
            const double gap = static_cast<double>((at - *last_) / milliseconds(1));
            average_ = std::min(kMax, (average_ * (kWindow - 1) + gap) / kWindow);
        }
        last_ = at;
        lowest_ = std::min(lowest_, average_);
        return average_ >= kLimit;
    }
    double Lowest() const { return lowest_; }

  private:
    static constexpr double kWindow = 20, kMax = 6000, kLimit = 4000;
    double average_ = kMax;
    double lowest_ = kMax;
    std::optional<SendPacer::Clock::time_point> last_;
};

TEST(AimSettingsTest, TheMessagePaceNeverReachesTheServicesLimit) {
    // The user sends `count` messages after `idle` ms of quiet, over and over, as fast as the
    // pace lets them go; an earlier flood may have emptied the bucket.
    struct Demand {
        int idleMs;
        int count;
        bool floodFirst;
    };
    const SendPace pace = AimSettings{}.messagePace;
    std::vector<Demand> demands;
    for (int idle : {0, 500, 2000, 4000, 5000, 9000, 15000, 25000, 60000})
        for (int count : {1, 2, 3, 5, 6, 10, 50})
            for (bool flood : {false, true})
                demands.push_back({idle, count, flood});
    for (const Demand& demand : demands) {
        test::FakeClock clock;
        SendPacer pacer(pace, clock.Reader());
        ServiceLimit service;
        auto sendNow = [&] {
            while (!pacer.TryTake())
                clock.Advance(std::max(pacer.Wait(), milliseconds(1)));
            return service.Arrive(clock.now);
        };
        if (demand.floodFirst) {
            for (int i = 0; i < 60; ++i)
                ASSERT_TRUE(sendNow()) << "flood " << i;
        }
        for (int round = 0; round < 40; ++round) {
            clock.Advance(milliseconds(demand.idleMs));
            for (int i = 0; i < demand.count; ++i)
                ASSERT_TRUE(sendNow()) << demand.idleMs << " ms, " << demand.count << ", round "
                                       << round << ", lowest " << service.Lowest();
        }
        // And with room to spare: a tenth above the limit.
        EXPECT_GE(service.Lowest(), 4400) << demand.idleMs << " ms, " << demand.count;
    }
}

} // namespace
} // namespace corvid

#include "desktop/CBannerFetch.h"

#include "support/StuckListener.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvid {
namespace {

// A loopback port on which nothing listens.
std::uint16_t ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

struct Deliveries {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    BannerBodies last;

    CBannerFetch::Delivery Sink() {
        return [this](BannerBodies& bodies) {
            std::lock_guard lock(mutex);
            last = bodies;
            ++count;
            changed.notify_all();
        };
    }
    bool WaitFor(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return count >= n; });
    }
};

TEST(CBannerFetchTest, FailedFetchesDeliverEmptyBodies) {
    Deliveries deliveries;
    CBannerFetch fetch(deliveries.Sink());
    const std::string base = "http://127.0.0.1:" + std::to_string(ClosedPort());
    ASSERT_TRUE(fetch.Start(base + "/picture", base + "/link"));
    ASSERT_TRUE(deliveries.WaitFor(1));
    EXPECT_TRUE(deliveries.last.picture.empty());
    EXPECT_TRUE(deliveries.last.link.empty());
    // The next tick starts a new fetch once this one has ended.
    while (fetch.Running())
        std::this_thread::yield();
    ASSERT_TRUE(fetch.Start(base + "/picture", base + "/link"));
    EXPECT_TRUE(deliveries.WaitFor(2));
}

TEST(CBannerFetchTest, OneFetchAtATimeAndDestructionCancelsIt) {
    test::StuckListener stuck;
    ASSERT_TRUE(stuck.Stuck());
    Deliveries deliveries;
    {
        CBannerFetch fetch(deliveries.Sink());
        const std::string base = "http://127.0.0.1:" + stuck.PortText();
        ASSERT_TRUE(fetch.Start(base + "/picture", base + "/link"));
        EXPECT_TRUE(fetch.Running());
        EXPECT_FALSE(fetch.Start(base + "/other", base + "/other")); // the tick is skipped
    } // cancels the hanging fetch and joins its worker
    EXPECT_EQ(deliveries.count, 0);
}

} // namespace
} // namespace corvid

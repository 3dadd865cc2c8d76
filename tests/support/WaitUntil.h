// Polls a condition until it holds or a generous deadline passes (for asynchronous tests).
#pragma once

#include <chrono>
#include <functional>

namespace corvid::test {

bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

} // namespace corvid::test

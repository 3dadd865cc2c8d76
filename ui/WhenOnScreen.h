#pragma once
// Runs a step once a shown window has reached the screen, from the event loop. A step that opens
// a modal dialog would otherwise run before the window's first paint and hold it back. A window
// that is not shown, or already on screen, runs the step at once; one that stays off screen
// (started minimised) runs it after the fallback delay.

#include <QWidget>

#include <chrono>
#include <functional>

namespace corvid {

void WhenOnScreen(QWidget& window, std::function<void()> step,
                  std::chrono::milliseconds fallback = std::chrono::seconds(1));

} // namespace corvid

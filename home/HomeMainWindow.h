// What the home client asks of the main window besides the store and the text table.
#pragma once

#include <string>
#include <vector>

namespace corvid {

class HomeMainWindow {
  public:
    virtual ~HomeMainWindow() = default;
    virtual void ShowSignedInView() = 0;
    // Both may be called from any thread.
    virtual void SetHomeConnected(bool connected) = 0;
    virtual void MarkLineSent() = 0;
    // Starts the meeting program "addins/nm" with the arguments (no shell); false on failure.
    virtual bool StartMeetingProgram(const std::vector<std::string>& arguments) = 0;
};

} // namespace corvid

// What the home client asks of the main window besides the store and the text table.
#pragma once

#include <string>
#include <vector>

namespace corvid {

class HomeMainWindow {
  public:
    virtual ~HomeMainWindow() = default;
    // The buddy list has arrived: signed in, the signed-in view.
    virtual void HomeSignedIn() = 0;
    // Starts the meeting program "addins/nm" with the arguments (no shell); false on failure.
    virtual bool StartMeetingProgram(const std::vector<std::string>& arguments) = 0;
};

} // namespace corvid

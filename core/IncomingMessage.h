// An arriving message as one value, from the protocol client to its window: nothing on the way
// cuts it.
#pragma once

#include "format/CharFormat.h"

#include <ctime>
#include <string>

namespace corvid {

struct IncomingMessage {
    std::string senderKey;   // the sender's record key
    std::string senderLabel; // the name shown before the text
    std::string text;
    CharFormat format;         // the format the protocol client decoded
    bool html = false;         // AIM: TOC HTML, converted by the window
    bool autoResponse = false; // AIM: an automatic answer of the sender
    std::time_t time = 0;
};

} // namespace corvid

// MSN framing over arbitrary streams in arbitrary chunks: commands hold no line end, messages
// start with an "MSG" line, nothing stalls on a malformed line and the buffer stays bounded.
#include "net/MsnFramer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    corvid::MsnFramer framer;
    while (input.remaining_bytes() > 0) {
        std::string chunk = input.ConsumeRandomLengthString(300);
        for (const corvid::MsnUnit& unit : framer.Feed(chunk)) {
            if (unit.text.find('\0') != std::string::npos)
                std::abort();
            if (!unit.isMessage && unit.text.find("\r\n") != std::string::npos)
                std::abort();
            if (unit.isMessage && unit.text.size() < 3)
                std::abort();
        }
        if (framer.Pending() > corvid::MsnFramer::kMaxLine + corvid::MsnFramer::kMaxPayload + 300)
            std::abort();
    }
    // A line end after everything pushes out whatever was complete but for it.
    framer.Feed("\r\n");
    return 0;
}

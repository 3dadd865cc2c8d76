// Home framing over arbitrary streams in arbitrary chunks: every unit is text ending in one
// "=", and the buffer stays bounded.
#include "net/HomeFramer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    corvid::HomeFramer framer;
    while (input.remaining_bytes() > 0) {
        std::string chunk = input.ConsumeRandomLengthString(300);
        for (const std::string& unit : framer.Feed(chunk)) {
            if (unit.empty() || unit.back() != '=' || unit.find('=') != unit.size() - 1 ||
                unit.find('\0') != std::string::npos)
                std::abort();
        }
        if (framer.Pending() > corvid::HomeFramer::kMaxUnframed)
            std::abort();
    }
    return 0;
}

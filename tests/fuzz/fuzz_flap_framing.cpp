// FLAP reassembly over arbitrary streams in arbitrary chunks: the buffer never exceeds its
// limit, and a frame encoded and fed back comes out as the text it carried.
#include "net/FlapFramer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    corvid::FlapFramer framer;
    std::vector<std::string> texts;
    while (input.remaining_bytes() > 0) {
        if (input.ConsumeBool()) {
            std::string chunk = input.ConsumeRandomLengthString(300);
            std::size_t before = texts.size();
            if (!framer.Feed(chunk, texts) && (framer.Pending() != 0 || texts.size() != before))
                std::abort();
        } else {
            // Round trip through a fresh framer.
            std::string payload = input.ConsumeRandomLengthString(1600);
            auto type = input.ConsumeIntegral<std::uint8_t>();
            auto sequence = input.ConsumeIntegral<std::uint16_t>();
            corvid::FlapFramer fresh;
            std::vector<std::string> out;
            if (!fresh.Feed(corvid::FlapFramer::Encode(type, sequence, payload), out))
                std::abort();
            std::string expected = payload.substr(0, payload.find('\0'));
            if (payload.empty() ? !out.empty() : (out.size() != 1 || out[0] != expected))
                std::abort();
        }
        // Never more than one incomplete frame is held.
        if (framer.Pending() >= corvid::FlapFramer::kHeaderSize + corvid::FlapFramer::kMaxPayload)
            std::abort();
        texts.clear();
    }
    return 0;
}

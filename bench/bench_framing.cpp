// Throughput of the stream framers over realistic traffic, fed in 260-byte reads as the
// reader thread does.
#include "net/FlapFramer.h"
#include "net/HomeFramer.h"
#include "net/MsnFramer.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

namespace {

constexpr std::size_t kReadSize = 260;

std::string HomeStream() {
    // Base64 replies of mixed length, ending in "=" or "==" and CR LF as servers send them.
    std::string stream;
    for (int i = 0; i < 2000; ++i) {
        std::string line = "SU1fSU46Ym9iOkZvbnQ6SGVsbG8gdGhlcmUsIGhvdyBhcmUgeW91";
        line.append(static_cast<std::size_t>(i % 7) * 24, 'Q');
        stream += line + (i % 3 == 0 ? "==\r\n" : "=\r\n");
    }
    return stream;
}

std::string MsnStream() {
    std::string stream;
    for (int i = 0; i < 1000; ++i) {
        stream += "NLN NLN bob" + std::to_string(i) + "@example.com Bob%20" + std::to_string(i) +
                  " 268435492\r\n";
        std::string payload = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                              "X-MMS-IM-Format: FN=Arial; EF=; CO=0; CS=0; PF=22\r\n\r\n"
                              "Hello there, message number " +
                              std::to_string(i);
        stream += "MSG bob@example.com Bob " + std::to_string(payload.size()) + "\r\n" + payload;
        stream += "ACK " + std::to_string(i) + "\r\n";
    }
    return stream;
}

std::string FlapStream() {
    std::string stream;
    for (int i = 0; i < 2000; ++i) {
        std::string text =
            "IM_IN:bob:F:<HTML><BODY>Hello there, message " + std::to_string(i) + "</BODY></HTML>";
        stream += corvid::FlapFramer::Encode(2, static_cast<std::uint16_t>(i), text + '\0');
    }
    return stream;
}

template <typename Feed>
void FeedInReads(benchmark::State& state, const std::string& stream, Feed feed) {
    std::size_t units = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += kReadSize)
            units += feed(std::string_view(stream).substr(at, kReadSize));
    }
    benchmark::DoNotOptimize(units);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.counters["units/s"] =
        benchmark::Counter(static_cast<double>(units), benchmark::Counter::kIsRate);
}

void BM_HomeFraming(benchmark::State& state) {
    const std::string stream = HomeStream();
    corvid::HomeFramer framer;
    FeedInReads(state, stream, [&](std::string_view chunk) { return framer.Feed(chunk).size(); });
}
BENCHMARK(BM_HomeFraming);

void BM_MsnFraming(benchmark::State& state) {
    const std::string stream = MsnStream();
    corvid::MsnFramer framer;
    FeedInReads(state, stream, [&](std::string_view chunk) { return framer.Feed(chunk).size(); });
}
BENCHMARK(BM_MsnFraming);

void BM_FlapFraming(benchmark::State& state) {
    const std::string stream = FlapStream();
    corvid::FlapFramer framer;
    std::vector<std::string> texts;
    FeedInReads(state, stream, [&](std::string_view chunk) {
        texts.clear();
        framer.Feed(chunk, texts);
        return texts.size();
    });
}
BENCHMARK(BM_FlapFraming);

} // namespace

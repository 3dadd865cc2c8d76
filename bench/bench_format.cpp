// Throughput of the message-formatting paths every received and sent AIM message takes.
#include "format/HtmlConversion.h"
#include "format/RichTextAppend.h"
#include "format/UrlCoding.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

class CountingSink : public corvid::RichTextSink {
  public:
    void AppendRun(const std::string& text, const corvid::CharFormat&) override {
        bytes += text.size();
    }
    bool InsertPicture(int) override {
        ++pictures;
        return true;
    }
    std::size_t pictures = 0;
    std::size_t bytes = 0;
};

std::string TypicalMessage(int words) {
    std::string html = "<HTML><BODY BGCOLOR=\"#ffffff\"><FONT FACE=\"Arial\" COLOR=\"#000080\" "
                       "SIZE=2>";
    for (int i = 0; i < words; ++i)
        html += (i % 7 == 0) ? "<B>bold</B> " : (i % 5 == 0) ? "&lt;tag&gt; " : "word ";
    return html + "</FONT></BODY></HTML>";
}

void BM_AppendHtml(benchmark::State& state) {
    const std::string html = TypicalMessage(static_cast<int>(state.range(0)));
    CountingSink sink;
    for (auto _ : state) {
        corvid::CharFormat format;
        corvid::AppendHtml(sink, html, format);
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_AppendHtml)->Arg(10)->Arg(100)->Arg(1000);

void BM_WrapOutgoingHtml(benchmark::State& state) {
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    corvid::CharFormat format;
    format.effects = corvid::CharFormat::kBold | corvid::CharFormat::kItalic;
    for (auto _ : state)
        benchmark::DoNotOptimize(corvid::WrapOutgoingHtml(text, format));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WrapOutgoingHtml)->Arg(64)->Arg(499);

void BM_UrlEncode(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < state.range(0); ++i)
        text += "Ren\xC3\xA9"
                "e & co: ";
    for (auto _ : state)
        benchmark::DoNotOptimize(corvid::UrlEncode(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UrlEncode)->Arg(4)->Arg(256);

void BM_UrlDecode(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < state.range(0); ++i)
        text += "Ren\xC3\xA9"
                "e & co: ";
    const std::string encoded = corvid::UrlEncode(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(corvid::UrlDecode(encoded));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_UrlDecode)->Arg(4)->Arg(256);

} // namespace

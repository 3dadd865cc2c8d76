#include "support/RecordingRichTextSink.h"

namespace corvid {

void RecordingRichTextSink::AppendRun(const std::string& text, const CharFormat& format) {
    runs_.push_back({text, format});
}

std::string RecordingRichTextSink::PlainText() const {
    std::string text;
    for (const Run& run : runs_)
        text += run.text;
    return text;
}

} // namespace corvid

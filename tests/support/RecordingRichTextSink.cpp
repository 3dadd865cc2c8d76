#include "support/RecordingRichTextSink.h"

namespace corvid {

void RecordingRichTextSink::AppendRun(const std::string& text, const CharFormat& format) {
    runs_.push_back({text, format});
}

void RecordingRichTextSink::InsertPicture(int picture) {
    runs_.push_back({{}, {}, picture});
}

std::string RecordingRichTextSink::PlainText() const {
    std::string text;
    for (const Run& run : runs_)
        text += run.picture >= 0 ? "[" + std::to_string(run.picture) + "]" : run.text;
    return text;
}

} // namespace corvid

#include "support/RecordingRichTextSink.h"

namespace corvid {

void RecordingRichTextSink::AppendRun(const std::string& text, const CharFormat& format) {
    runs_.push_back({text, format});
}

bool RecordingRichTextSink::InsertPicture(int picture) {
    if (pictures_)
        runs_.push_back({{}, {}, picture});
    return pictures_;
}

std::string RecordingRichTextSink::PlainText() const {
    std::string text;
    for (const Run& run : runs_)
        text += run.picture >= 0 ? "[" + std::to_string(run.picture) + "]" : run.text;
    return text;
}

} // namespace corvid

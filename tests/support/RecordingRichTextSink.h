// A rich-text box for tests: records every appended run with its format, and pictures.
#pragma once

#include "format/RichTextSink.h"

#include <string>
#include <vector>

namespace corvid {

class RecordingRichTextSink : public RichTextSink {
  public:
    // A run of text, or a picture (then `picture` is its number and the text is empty).
    struct Run {
        std::string text;
        CharFormat format;
        int picture = -1;
    };

    void AppendRun(const std::string& text, const CharFormat& format) override;
    // Records the picture; false (no picture) once WithoutPictures was called.
    bool InsertPicture(int picture) override;
    void WithoutPictures() { pictures_ = false; }

    const std::vector<Run>& Runs() const { return runs_; }
    // Everything appended so far, as the box would show it without formatting; a picture
    // shows as "[n]".
    std::string PlainText() const;
    void Clear() { runs_.clear(); }

  private:
    std::vector<Run> runs_;
    bool pictures_ = true;
};

} // namespace corvid

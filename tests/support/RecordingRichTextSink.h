// A rich-text box for tests: records every appended run with its format.
#pragma once

#include "format/RichTextSink.h"

#include <string>
#include <vector>

namespace corvid {

class RecordingRichTextSink : public RichTextSink {
  public:
    struct Run {
        std::string text;
        CharFormat format;
    };

    void AppendRun(const std::string& text, const CharFormat& format) override;

    const std::vector<Run>& Runs() const { return runs_; }
    // Everything appended so far, as the box would show it without formatting.
    std::string PlainText() const;
    void Clear() { runs_.clear(); }

  private:
    std::vector<Run> runs_;
};

} // namespace corvid

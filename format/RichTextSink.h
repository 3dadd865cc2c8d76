// Where appended message text and emoticon pictures go: a rich-text box in the windows, a
// recorder in tests.
#pragma once

#include "format/CharFormat.h"

#include <string>

namespace corvid {

class RichTextSink {
  public:
    virtual ~RichTextSink() = default;

    // Inserts UTF-8 text at the end of the box in the given format and leaves the
    // caret at the end, so the next run follows it.
    virtual void AppendRun(const std::string& text, const CharFormat& format) = 0;
    // Embeds emoticon picture `picture` (0 to 34) at the end of the box, after the last run;
    // false when the box has no such picture (then the caller shows the code as text).
    virtual bool InsertPicture(int picture) = 0;
};

} // namespace corvid

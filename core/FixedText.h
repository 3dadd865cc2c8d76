// A text field of fixed width: what is stored is cut to fit on a UTF-8 character boundary.
#pragma once

#include "core/Text.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace corvid {

// Width counts the terminating zero of the record the field comes from, so a
// FixedText<255> holds at most 254 bytes of text.
template <std::size_t Width> class FixedText {
  public:
    static constexpr std::size_t kCapacity = Width - 1;

    FixedText() = default;
    FixedText(std::string_view text) : text_(CutToWidth(text, kCapacity)) {} // NOLINT: implicit
    FixedText& operator=(std::string_view text) {
        text_ = CutToWidth(text, kCapacity);
        return *this;
    }
    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; } // NOLINT: implicit
    bool empty() const { return text_.empty(); }
    void clear() { text_.clear(); }
    friend bool operator==(const FixedText& a, std::string_view b) { return a.text_ == b; }

  private:
    std::string text_;
};

} // namespace corvid

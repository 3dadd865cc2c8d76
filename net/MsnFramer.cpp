#include "net/MsnFramer.h"

#include <cctype>

namespace corvid {

namespace {

// The words of a line split at blanks: every blank ends a word (two blanks give an empty
// word) and an empty last word is not kept. Finds word `index` without allocating.
bool WordAt(std::string_view line, std::size_t index, std::string_view& word) {
    std::size_t pos = 0;
    for (std::size_t i = 0;; ++i) {
        std::size_t blank = line.find(' ', pos);
        if (blank == std::string_view::npos) {
            if (pos >= line.size())
                return false;
            if (i == index)
                word = line.substr(pos);
            return i == index;
        }
        if (i == index) {
            word = line.substr(pos, blank - pos);
            return true;
        }
        pos = blank + 1;
    }
}

bool IsMsgCommand(std::string_view word) {
    return word.size() == 3 && std::toupper(static_cast<unsigned char>(word[0])) == 'M' &&
           std::toupper(static_cast<unsigned char>(word[1])) == 'S' &&
           std::toupper(static_cast<unsigned char>(word[2])) == 'G';
}

// Strict decimal payload length: digits only, at most `limit`.
bool PayloadLength(std::string_view word, std::size_t limit, std::size_t& length) {
    if (word.empty())
        return false;
    length = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        length = length * 10 + static_cast<std::size_t>(c - '0');
        if (length > limit)
            return false;
    }
    return true;
}

std::string UpToZero(std::string_view text) {
    return std::string(text.substr(0, text.find('\0')));
}

} // namespace

std::vector<MsnUnit> MsnFramer::Feed(std::string_view chunk) {
    buffer_.append(chunk);

    std::vector<MsnUnit> units;
    const std::string_view all(buffer_);
    std::size_t start = 0;
    bool awaitingPayload = false;
    for (;;) {
        std::size_t eol = all.find("\r\n", start);
        if (eol == std::string_view::npos)
            break;
        std::string_view line = all.substr(start, eol - start);
        std::size_t afterLine = eol + 2;

        std::string_view first;
        if (!WordAt(line, 0, first)) {
            // An empty line would otherwise block everything behind it.
            ++droppedLines_;
            start = afterLine;
            continue;
        }
        if (IsMsgCommand(first)) {
            std::string_view lengthWord;
            std::size_t length = 0;
            if (!WordAt(line, 3, lengthWord) || !PayloadLength(lengthWord, kMaxPayload, length)) {
                ++droppedLines_;
                start = afterLine;
                continue;
            }
            if (all.size() - afterLine < length) {
                awaitingPayload = true;
                break;
            }
            units.push_back({true, UpToZero(all.substr(start, afterLine + length - start))});
            start = afterLine + length;
            continue;
        }
        units.push_back({false, UpToZero(line)});
        start = afterLine;
    }
    buffer_.erase(0, start);

    if (!awaitingPayload && buffer_.size() > kMaxLine) {
        droppedBytes_ += buffer_.size();
        buffer_.clear();
    }
    return units;
}

} // namespace corvid

#include "support/DesktopExec.h"

#include <sstream>

namespace corvid::test {

namespace {

std::string UnescapeValue(const std::string& value) {
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            result += value[i];
            continue;
        }
        const char next = value[++i];
        result += next == 's'   ? ' '
                  : next == 'n' ? '\n'
                  : next == 't' ? '\t'
                  : next == 'r' ? '\r'
                                : next;
    }
    return result;
}

std::vector<std::string> SplitWords(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == '"') {
            inWord = true;
            for (++i; i < command.size() && command[i] != '"'; ++i) {
                if (command[i] == '\\' && i + 1 < command.size())
                    ++i;
                word += command[i];
            }
        } else if (c == ' ') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

} // namespace

std::vector<std::string> ExecCommand(const std::string& entryText, const std::string& url) {
    std::istringstream lines(entryText);
    bool inEntry = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || !line.starts_with("Exec="))
            continue;
        std::vector<std::string> command;
        for (const std::string& word : SplitWords(UnescapeValue(line.substr(5)))) {
            if (word == "%u" || word == "%U") {
                command.push_back(url);
                continue;
            }
            std::string expanded;
            for (std::size_t i = 0; i < word.size(); ++i) {
                if (word[i] != '%' || i + 1 == word.size()) {
                    expanded += word[i];
                    continue;
                }
                if (word[++i] == '%')
                    expanded += '%';
            }
            command.push_back(expanded);
        }
        return command;
    }
    return {};
}

} // namespace corvid::test

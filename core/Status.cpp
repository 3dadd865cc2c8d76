#include "core/Status.h"

#include <array>

namespace corvid {

namespace {
constexpr std::string_view kHomeLetters = "FNABRPL";
constexpr std::array<std::string_view, 7> kMsnWords = {"FLN", "NLN", "AWY", "BSY",
                                                       "BRB", "PHN", "LUN"};
constexpr std::string_view kMyHomeLetters = "OBRAPLF";
constexpr std::array<std::string_view, 7> kMyMsnWords = {"NLN", "BSY", "BRB", "AWY",
                                                         "PHN", "LUN", "HDN"};
constexpr std::array<std::string_view, 7> kMenuTexts = {
    "Online", "Busy", "Be Right Back", "Away", "On The Phone", "Out To Lunch", "Appear Offline"};

int Index(MyStatus status) {
    int i = static_cast<int>(status);
    return i >= 0 && i < kMyStatusCount ? i : 0;
}
} // namespace

StatusCode DecodeHomeStatus(std::string_view field) {
    if (field.empty())
        return StatusCode::Offline;
    char c = field[0];
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    if (c == 'O')
        return StatusCode::Online;
    std::size_t pos = kHomeLetters.find(c);
    return pos == std::string_view::npos ? StatusCode::Offline : static_cast<StatusCode>(pos);
}

StatusCode DecodeMsnStatus(std::string_view word) {
    for (std::size_t i = 0; i < kMsnWords.size(); ++i)
        if (kMsnWords[i] == word)
            return static_cast<StatusCode>(i);
    return StatusCode::Offline;
}

char HomeStatusLetter(MyStatus status) { return kMyHomeLetters[Index(status)]; }
std::string_view MsnStatusWord(MyStatus status) { return kMyMsnWords[Index(status)]; }
std::string_view MyStatusMenuText(MyStatus status) { return kMenuTexts[Index(status)]; }

} // namespace corvid

// Small text helpers shared by every protocol: trimming, case, replacing, field splitting.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

std::string Trim(std::string_view text);
std::string ToLower(std::string_view text); // ASCII letters only; other bytes stay
std::string ToUpper(std::string_view text);
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
std::string RemoveAll(std::string_view text, std::string_view what);
bool Contains(std::string_view text, std::string_view what);

// C0 controls and DEL: what must never reach a line, a header or a shown name.
bool IsControl(char c);
std::string WithoutControls(std::string_view text);
// The value of a hexadecimal digit of either case, -1 for any other character.
int HexDigitValue(char c);
// Not empty, with neither a blank nor a control: a value that goes into a command as one field.
bool IsOneWord(std::string_view text);

// Every separator ends a field, two separators in a row give an empty field,
// an empty last field is not kept, an empty text gives no fields.
std::vector<std::string> SplitFields(std::string_view text, std::string_view separator);

// Joins fields [first, end) with the separator.
std::string JoinFields(const std::vector<std::string>& fields, std::size_t first,
                       std::string_view separator);

// Cuts UTF-8 text to at most maxBytes bytes without splitting a character.
std::string CutToWidth(std::string_view text, std::size_t maxBytes);

// Appends the UTF-8 form of a code point (U+FFFD for a surrogate or one past U+10FFFF).
void AppendUtf8(std::string& out, char32_t codePoint);

// Whether the bytes are well-formed UTF-8 (no overlong form, surrogate or code point past
// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The character a Windows-1252 byte stands for. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) give U+FFFD: their C1 controls would show as
// nothing or as boxes.
char32_t Windows1252CodePoint(unsigned char byte);
std::string Windows1252ToUtf8(std::string_view bytes);

// Received text as UTF-8, the one form text has inside the program. Valid UTF-8 stays as it
// is; anything else was written in the 8-bit code page of an older client and is read, as a
// whole, as Windows-1252 (a superset of Latin-1). A charset the sender names (any case; empty
// for none) is followed when it is one of those two; any other is not known here and the
// same rule applies.
std::string TextFromWire(std::string_view bytes, std::string_view charset = {});

// Decimal value of the leading digits (optional sign), 0 when there are none; never throws.
long long DecimalValue(std::string_view text);

} // namespace corvid

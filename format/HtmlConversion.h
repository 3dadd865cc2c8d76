// The HTML subset of AIM messages: the envelope of outgoing text and the tags of incoming text.
#pragma once

#include "format/CharFormat.h"

#include <string>
#include <string_view>

namespace corvid {

// The value of a tag attribute without "<", ">", double quotes and "#".
std::string StripTagValue(std::string_view text);

// The HTML SIZE (1 to 6) sent for a height in twentieths of a point.
int HtmlSizeForHeight(std::int32_t height);

// Points shown for a received SIZE value: 1 to 5 map to 7, 9, 11, 13, 15; above 5 is 18.
long long PointsForHtmlSize(long long size);

// The user's text as HTML text: "<", ">" and "&" become entities, so that every reader shows
// them as typed. Quotes stay: outside a tag they mean nothing.
std::string EscapeHtmlText(std::string_view text);

// The length of the character reference at the start of the text that DecodeHtmlEntities
// decodes ("&lt;", "&#60;", "&#x3C;"...), 0 when there is none.
std::size_t HtmlEntityLength(std::string_view text);

// Received HTML text with its character references decoded: "&lt;", "&gt;", "&amp;",
// "&quot;", "&apos;", "&nbsp;" (names in lower case, as HTML spells them) and numeric ones of
// a printable character. Anything else, a lone "&" too, is shown as written.
std::string DecodeHtmlEntities(std::string_view text);

// The envelope of every AIM message the user sends, the text escaped (EscapeHtmlText).
std::string WrapOutgoingHtml(std::string_view text, const CharFormat& format);

// The format after a received tag (with its "<" and ">"): B, I, U, S and FONT's
// COLOR, FACE and SIZE; every other tag leaves it as it is.
CharFormat ApplyHtmlTag(std::string_view tag, const CharFormat& format);

} // namespace corvid

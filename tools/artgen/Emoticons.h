// The 35 emoticon pictures, 23 by 19 pixels each, in the order of their codes: faces first,
// then hearts, animals, things.
#pragma once

#include <QPainter>
#include <QRectF>

namespace corvid::artgen {

inline constexpr int kEmoticonCount = 35;
inline constexpr int kEmoticonWidth = 23;
inline constexpr int kEmoticonHeight = 19;

void DrawEmoticon(QPainter& p, const QRectF& cell, int number);

} // namespace corvid::artgen

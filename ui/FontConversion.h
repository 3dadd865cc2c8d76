// The character format of the core as Qt fonts and text formats, and the chat-font dialog.
#pragma once

#include "format/CharFormat.h"

#include <QColor>
#include <QFont>
#include <QTextCharFormat>

class QWidget;

namespace corvid {

struct UiContext;

QFont ToQFont(const CharFormat& format);
QColor ToQColor(Color color);
Color FromQColor(const QColor& color);
QTextCharFormat ToTextFormat(const CharFormat& format);
// Font and colour as chosen in a font dialog; the mask says the character set is set.
CharFormat FromQFont(const QFont& font, const QColor& color);

// The font dialog for the user's chat font: on OK the font becomes the chat font and is
// saved ("chatfont"). Returns whether the user chose one.
bool ChooseChatFont(UiContext& ui, QWidget* parent);

} // namespace corvid

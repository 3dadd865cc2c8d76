// The shapes the artwork is made of, each drawn antialiased into a box of any size.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

namespace corvid::artgen {

// A perched raven facing right; its eye is drawn in the eye colour.
void DrawRaven(QPainter& p, const QRectF& box, const QColor& body, const QColor& eye);

enum class DotMark { None, Clock, Slash, Hollow };
// A status dot: filled, with a clock hand (away), a slash (blocked) or hollow (offline).
void DrawStatusDot(QPainter& p, const QRectF& box, const QColor& colour, DotMark mark);

// Head and shoulders.
void DrawPerson(QPainter& p, const QRectF& box, const QColor& colour);
// Two people, one behind the other.
void DrawPeople(QPainter& p, const QRectF& box, const QColor& front, const QColor& back);
// A speech bubble with three dots.
void DrawBubble(QPainter& p, const QRectF& box, const QColor& colour);
// A small red no-entry badge in the lower right corner of the box.
void DrawBlockedBadge(QPainter& p, const QRectF& box);

enum class Direction { Right, Down };
void DrawChevron(QPainter& p, const QRectF& box, Direction direction, const QColor& colour);
void DrawEnvelope(QPainter& p, const QRectF& box, const QColor& paper, const QColor& line);
void DrawPlus(QPainter& p, const QRectF& box, const QColor& colour);
void DrawPaperPlane(QPainter& p, const QRectF& box, const QColor& colour);
void DrawSignInArrow(QPainter& p, const QRectF& box, const QColor& colour);
void DrawCheck(QPainter& p, const QRectF& box, const QColor& colour);
void DrawFontGlyph(QPainter& p, const QRectF& box, const QColor& colour);
void DrawSmiley(QPainter& p, const QRectF& box, const QColor& face, const QColor& ink);
void DrawNoEntry(QPainter& p, const QRectF& box, const QColor& colour);
void DrawOpenLock(QPainter& p, const QRectF& box, const QColor& colour);
void DrawInfo(QPainter& p, const QRectF& box, const QColor& colour);
void DrawFolder(QPainter& p, const QRectF& box, const QColor& colour);
void DrawPen(QPainter& p, const QRectF& box, const QColor& colour);

// A rounded pill filled top to bottom from light to base; pressed pills sit darker.
void DrawPill(QPainter& p, const QRectF& box, const QColor& base, bool pressed);

// The word in the logo face (a clean sans, heavy), fitted into the box height.
void DrawWordmark(QPainter& p, const QRectF& box, const QString& word, const QColor& colour);

} // namespace corvid::artgen

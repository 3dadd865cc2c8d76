/*
 * Draws the artwork's vector shapes with QPainter, each fitted into the caller's box. Most
 * functions first take the centred square of the box, so shapes keep their proportions in a box of
 * any aspect, and then place every point as a fraction of that square through At. Each function
 * sets the pen, brush or font it needs and never restores them, so a caller that wants the earlier
 * painter state must save and restore it. Stroke widths scale with the square's side but have
 * floors, so small boxes still get visible lines; DrawPill and DrawWordmark use the whole box
 * instead.
 */
#include "Glyphs.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>

#include <algorithm>

namespace corvid::artgen {

namespace {

// A point given in fractions of the box.
QPointF At(const QRectF& box, double x, double y) {
    // For box (10, 20, 40, 20), x 0.5 and y 0.25 give (30, 25); fractions outside 0..1 land
    // outside the box.
    return {box.left() + x * box.width(), box.top() + y * box.height()};
}

double Side(const QRectF& box) {
    return std::min(box.width(), box.height());
}

// For box (0, 0, 40, 20) the side is 20 and the square is (10, 0, 20, 20), centred on the box.
QRectF Square(const QRectF& box) {
    const double side = Side(box);
    return {box.center().x() - side / 2, box.center().y() - side / 2, side, side};
}

QPen RoundPen(const QColor& colour, double width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

// The body is one closed outline that starts and ends at the beak tip, filled with no pen so its
// edge is not widened; legs, wing edge and eye follow in that order, so the eye is drawn over the
// body.
void DrawRaven(QPainter& p, const QRectF& area, const QColor& body, const QColor& eye) {
    const QRectF b = Square(area);
    QPainterPath raven;
    raven.moveTo(At(b, 0.97, 0.33)); // beak tip
    raven.cubicTo(At(b, 0.88, 0.25), At(b, 0.80, 0.22), At(b, 0.72, 0.22));
    raven.cubicTo(At(b, 0.62, 0.12), At(b, 0.48, 0.14), At(b, 0.45, 0.26)); // crown
    raven.cubicTo(At(b, 0.40, 0.40), At(b, 0.30, 0.48), At(b, 0.20, 0.62)); // back
    raven.lineTo(At(b, 0.03, 0.88));                                        // tail
    raven.lineTo(At(b, 0.14, 0.86));
    raven.lineTo(At(b, 0.10, 0.95));
    raven.lineTo(At(b, 0.30, 0.78));
    raven.cubicTo(At(b, 0.45, 0.76), At(b, 0.62, 0.66), At(b, 0.66, 0.50)); // belly
    raven.cubicTo(At(b, 0.68, 0.42), At(b, 0.70, 0.38), At(b, 0.76, 0.37)); // throat
    raven.cubicTo(At(b, 0.84, 0.37), At(b, 0.90, 0.36), At(b, 0.97, 0.33));
    raven.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawPath(raven);

    // Legs on a perch line.
    p.setPen(RoundPen(body, std::max(1.0, b.width() * 0.035)));
    p.drawLine(At(b, 0.44, 0.76), At(b, 0.42, 0.90));
    p.drawLine(At(b, 0.52, 0.72), At(b, 0.52, 0.90));

    // The wing's edge, a shade lighter than the body.
    p.setPen(RoundPen(body.lighter(190), std::max(0.8, b.width() * 0.03)));
    // The wing is an open curve; with the body brush still set it would be filled.
    p.setBrush(Qt::NoBrush);
    QPainterPath wing;
    wing.moveTo(At(b, 0.58, 0.42));
    wing.cubicTo(At(b, 0.50, 0.58), At(b, 0.38, 0.66), At(b, 0.24, 0.72));
    p.drawPath(wing);

    p.setPen(Qt::NoPen);
    p.setBrush(eye);
    // The eye radius is 4.5% of the side, about 1.4 px in a 32 px square.
    const double r = b.width() * 0.045;
    p.drawEllipse(At(b, 0.66, 0.26), r, r);
}

void DrawStatusDot(QPainter& p, const QRectF& box, const QColor& colour, DotMark mark) {
    // Insetting by half a pixel keeps the outer half of the outline inside the box.
    const QRectF b = Square(box).adjusted(0.5, 0.5, -0.5, -0.5);
    const double side = b.width();
    const double ring = std::max(1.0, side * 0.12);
    // Hollow returns early: the ellipse is inset by half the ring width so the whole ring stroke
    // lies inside the square.
    if (mark == DotMark::Hollow) {
        p.setPen(QPen(colour, ring));
        p.setBrush(colour.lighter(160));
        p.drawEllipse(b.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
        return;
    }
    // The highlight sits towards the upper left and fades to the plain colour over three quarters
    // of the side.
    QRadialGradient shade(At(b, 0.35, 0.3), side * 0.75);
    shade.setColorAt(0, colour.lighter(125));
    shade.setColorAt(1, colour);
    p.setPen(QPen(colour.darker(135), std::max(0.75, side * 0.06)));
    p.setBrush(shade);
    p.drawEllipse(b.adjusted(0.5, 0.5, -0.5, -0.5));
    // The white pen is set for every filled dot, but only Clock and Slash draw with it; None
    // leaves the shaded dot plain while the painter keeps the white pen.
    p.setPen(RoundPen(Qt::white, std::max(1.2, side * 0.13)));
    if (mark == DotMark::Clock) {
        // Clock draws two hands from the centre, one straight up and one down to the right.
        p.drawLine(At(b, 0.5, 0.5), At(b, 0.5, 0.24));
        p.drawLine(At(b, 0.5, 0.5), At(b, 0.7, 0.6));
    } else if (mark == DotMark::Slash) {
        p.drawLine(At(b, 0.28, 0.72), At(b, 0.72, 0.28));
    }
}

void DrawPerson(QPainter& p, const QRectF& box, const QColor& colour) {
    const QRectF b = Square(box);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // In a square box the head is a circle spanning 40% of the side; the shoulders close along the
    // line at 98% of the height.
    p.drawEllipse(QRectF(At(b, 0.30, 0.06), At(b, 0.70, 0.46)));
    QPainterPath shoulders;
    shoulders.moveTo(At(b, 0.08, 0.98));
    shoulders.cubicTo(At(b, 0.08, 0.62), At(b, 0.30, 0.52), At(b, 0.50, 0.52));
    shoulders.cubicTo(At(b, 0.70, 0.52), At(b, 0.92, 0.62), At(b, 0.92, 0.98));
    shoulders.closeSubpath();
    p.drawPath(shoulders);
}

// The back figure sits in the upper right and is drawn first, so the front figure, lower left,
// overlaps it. For s = 32 the back box is 21.76 by 25.6, which DrawPerson squares to 21.76, and
// the front box is 25.6 square, 6.4 px down.
void DrawPeople(QPainter& p, const QRectF& box, const QColor& front, const QColor& back) {
    const QRectF b = Square(box);
    const double s = b.width();
    DrawPerson(p, QRectF(b.left() + s * 0.32, b.top(), s * 0.68, s * 0.8), back);
    DrawPerson(p, QRectF(b.left(), b.top() + s * 0.2, s * 0.8, s * 0.8), front);
}

void DrawBubble(QPainter& p, const QRectF& box, const QColor& colour) {
    const QRectF b = Square(box);
    const double s = b.width();
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(At(b, 0.04, 0.10), At(b, 0.96, 0.74)), s * 0.2, s * 0.2);
    QPainterPath tail;
    tail.moveTo(At(b, 0.22, 0.66));
    tail.lineTo(At(b, 0.16, 0.96));
    tail.lineTo(At(b, 0.48, 0.70));
    tail.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // Uniting the tail with the rounded body gives one outline with no seam where they meet.
    p.drawPath(bubble.united(tail));
    p.setBrush(Qt::white);
    const double r = s * 0.075;
    // The three white dots sit at 28%, 50% and 72% across, on the vertical middle of the bubble
    // body.
    for (double x : {0.28, 0.5, 0.72})
        p.drawEllipse(At(b, x, 0.42), r, r);
}

void DrawBlockedBadge(QPainter& p, const QRectF& box) {
    const QRectF b = Square(box);
    // The badge takes the lower right 58% of the square; its white outline separates it from
    // whatever it overlaps.
    const double s = b.width() * 0.58;
    const QRectF badge(b.right() - s, b.bottom() - s, s, s);
    p.setPen(QPen(Qt::white, std::max(0.8, s * 0.12)));
    // The same red as palette::Busy.
    p.setBrush(QColor(0xE5, 0x53, 0x4B));
    p.drawEllipse(badge.adjusted(0.3, 0.3, -0.3, -0.3));
    p.setPen(RoundPen(Qt::white, std::max(1.0, s * 0.16)));
    p.drawLine(At(badge, 0.28, 0.5), At(badge, 0.72, 0.5));
}

void DrawChevron(QPainter& p, const QRectF& box, Direction direction, const QColor& colour) {
    const QRectF b = Square(box);
    p.setPen(RoundPen(colour, std::max(1.5, b.width() * 0.14)));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    // Any direction other than Right draws a chevron pointing down.
    if (direction == Direction::Right) {
        path.moveTo(At(b, 0.38, 0.24));
        path.lineTo(At(b, 0.64, 0.5));
        path.lineTo(At(b, 0.38, 0.76));
    } else {
        path.moveTo(At(b, 0.24, 0.38));
        path.lineTo(At(b, 0.5, 0.64));
        path.lineTo(At(b, 0.76, 0.38));
    }
    p.drawPath(path);
}

void DrawEnvelope(QPainter& p, const QRectF& box, const QColor& paper, const QColor& line) {
    const QRectF b = Square(box);
    const QRectF body(At(b, 0.06, 0.2), At(b, 0.94, 0.8));
    const double w = std::max(1.0, b.width() * 0.07);
    p.setPen(QPen(line, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(paper);
    p.drawRoundedRect(body, b.width() * 0.08, b.width() * 0.08);
    QPainterPath flap;
    // The flap starts and ends one pen width inside the top corners, so its ends meet the inner
    // side of the outline.
    flap.moveTo(body.topLeft() + QPointF(w, w));
    flap.lineTo(At(b, 0.5, 0.54));
    flap.lineTo(body.topRight() + QPointF(-w, w));
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

void DrawPlus(QPainter& p, const QRectF& box, const QColor& colour) {
    const QRectF b = Square(box);
    p.setPen(RoundPen(colour, std::max(1.5, b.width() * 0.16)));
    p.drawLine(At(b, 0.5, 0.18), At(b, 0.5, 0.82));
    p.drawLine(At(b, 0.18, 0.5), At(b, 0.82, 0.5));
}

void DrawPaperPlane(QPainter& p, const QRectF& box, const QColor& colour) {
    const QRectF b = Square(box);
    QPainterPath plane;
    plane.moveTo(At(b, 0.06, 0.44));
    plane.lineTo(At(b, 0.94, 0.10));
    plane.lineTo(At(b, 0.66, 0.90));
    plane.lineTo(At(b, 0.46, 0.58));
    plane.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(plane);
    p.setPen(RoundPen(colour.darker(125), std::max(0.8, b.width() * 0.05)));
    // The darker crease runs from the fold point to the nose.
    p.drawLine(At(b, 0.46, 0.58), At(b, 0.94, 0.10));
}

void DrawSignInArrow(QPainter& p, const QRectF& box, const QColor& colour) {
    const QRectF b = Square(box);
    const double w = std::max(1.5, b.width() * 0.12);
    p.setPen(RoundPen(colour, w));
    p.setBrush(Qt::NoBrush);
    // The door outline is left open on its left side, so the arrow enters it.
    QPainterPath door;
    door.moveTo(At(b, 0.56, 0.14));
    door.lineTo(At(b, 0.86, 0.14));
    door.lineTo(At(b, 0.86, 0.86));
    door.lineTo(At(b, 0.56, 0.86));
    p.drawPath(door);
    // The shaft ends at 0.64, the same point as the arrow head's tip.
    p.drawLine(At(b, 0.12, 0.5), At(b, 0.64, 0.5));
    QPainterPath head;
    head.moveTo(At(b, 0.44, 0.30));
    head.lineTo(At(b, 0.64, 0.5));
    head.lineTo(At(b, 0.44, 0.70));
    p.drawPath(head);
}

void DrawCheck(QPainter& p, const QRectF& box, const QColor& colour) {
    const QRectF b = Square(box);
    p.setPen(RoundPen(colour, std::max(1.5, b.width() * 0.14)));
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(At(b, 0.18, 0.54));
    tick.lineTo(At(b, 0.42, 0.76));
    tick.lineTo(At(b, 0.84, 0.26));
    p.drawPath(tick);
}

void DrawFontGlyph(QPainter& p, const QRectF& box, const QColor& colour) {
    const QRectF b = Square(box);
    QFont font("DejaVu Serif");
    font.setBold(true);
    // The letter is 78% of the square's height with a 6 px minimum: 16 px gives 12.
    font.setPixelSize(std::max(6, static_cast<int>(b.height() * 0.78)));
    p.setFont(font);
    p.setPen(colour);
    // The text is raised by 4% of the height to leave room for the underline at 92%.
    p.drawText(b.translated(0, -b.height() * 0.04), Qt::AlignCenter, "A");
    p.setPen(RoundPen(colour, std::max(1.0, b.width() * 0.08)));
    p.drawLine(At(b, 0.2, 0.92), At(b, 0.8, 0.92));
}

void DrawSmiley(QPainter& p, const QRectF& box, const QColor& face, const QColor& ink) {
    const QRectF b = Square(box).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(face.darker(140), std::max(0.8, b.width() * 0.06)));
    p.setBrush(face);
    p.drawEllipse(b);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    const double r = b.width() * 0.07;
    // The eyes are ellipses 1.3 times taller than wide.
    p.drawEllipse(At(b, 0.36, 0.4), r, r * 1.3);
    p.drawEllipse(At(b, 0.64, 0.4), r, r * 1.3);
    p.setPen(RoundPen(ink, std::max(1.0, b.width() * 0.08)));
    p.setBrush(Qt::NoBrush);
    // Qt measures arc angles in sixteenths of a degree, counter-clockwise from three o'clock; 200°
    // to 340° passes through the bottom, which makes a smile.
    p.drawArc(QRectF(At(b, 0.28, 0.34), At(b, 0.72, 0.74)), 200 * 16, 140 * 16);
}

void DrawNoEntry(QPainter& p, const QRectF& box, const QColor& colour) {
    // Inset by 1 px, and the circle by a further half pen width, so the ring stays inside the box.
    const QRectF b = Square(box).adjusted(1, 1, -1, -1);
    const double w = std::max(1.5, b.width() * 0.12);
    p.setPen(QPen(colour, w));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(b.adjusted(w / 2, w / 2, -w / 2, -w / 2));
    p.drawLine(At(b, 0.24, 0.76), At(b, 0.76, 0.24));
}

void DrawOpenLock(QPainter& p, const QRectF& box, const QColor& colour) {
    const QRectF b = Square(box);
    const double w = std::max(1.5, b.width() * 0.11);
    p.setPen(RoundPen(colour, w));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(At(b, 0.34, 0.46));
    shackle.lineTo(At(b, 0.34, 0.30));
    // The arc runs from the left point of its rect over the top to the right point, joined to the
    // left leg by a straight segment.
    shackle.arcTo(QRectF(At(b, 0.34, 0.08), At(b, 0.74, 0.48)), 180, -180);
    shackle.lineTo(At(b, 0.74, 0.34));
    // Shifting the shackle right by 12% of the side puts its right leg at 0.86, beyond the body's
    // right edge at 0.70, so the lock shows open.
    p.drawPath(shackle.translated(b.width() * 0.12, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(At(b, 0.18, 0.46), At(b, 0.70, 0.90)), b.width() * 0.08,
                      b.width() * 0.08);
}

void DrawInfo(QPainter& p, const QRectF& box, const QColor& colour) {
    const QRectF b = Square(box).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(b);
    p.setBrush(Qt::white);
    const double r = b.width() * 0.08;
    p.drawEllipse(At(b, 0.5, 0.28), r, r);
    // This stroke has no width floor, unlike most other shapes.
    p.setPen(RoundPen(Qt::white, b.width() * 0.14));
    p.drawLine(At(b, 0.5, 0.46), At(b, 0.5, 0.74));
}

void DrawFolder(QPainter& p, const QRectF& box, const QColor& colour) {
    const QRectF b = Square(box);
    QPainterPath folder;
    folder.moveTo(At(b, 0.06, 0.24));
    // The tab rises on the left, from 0.24 to the body's top edge at 0.34.
    folder.lineTo(At(b, 0.38, 0.24));
    folder.lineTo(At(b, 0.46, 0.34));
    folder.lineTo(At(b, 0.94, 0.34));
    folder.lineTo(At(b, 0.94, 0.84));
    folder.lineTo(At(b, 0.06, 0.84));
    folder.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(folder);
}

void DrawPen(QPainter& p, const QRectF& box, const QColor& colour) {
    const QRectF b = Square(box);
    p.setPen(RoundPen(colour, std::max(2.0, b.width() * 0.18)));
    // The barrel is a thick round-capped stroke with a 2 px minimum; the filled nib triangle sits
    // beyond its lower left end.
    p.drawLine(At(b, 0.26, 0.74), At(b, 0.78, 0.22));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    QPainterPath nib;
    nib.moveTo(At(b, 0.14, 0.86));
    nib.lineTo(At(b, 0.18, 0.66));
    nib.lineTo(At(b, 0.34, 0.82));
    nib.closeSubpath();
    p.drawPath(nib);
}

void DrawPill(QPainter& p, const QRectF& box, const QColor& base, bool pressed) {
    const QRectF b = box.adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the inset height, capped at 10: a 24 px box gives 11.5, capped to 10.
    const double radius = std::min(b.height() / 2, 10.0);
    QLinearGradient fill(b.topLeft(), b.bottomLeft());
    // Pressed pills darken both gradient ends and the outline; unpressed ones run from lighter
    // than base at the top to base itself at the bottom.
    const QColor top = pressed ? base.darker(118) : base.lighter(112);
    const QColor bottom = pressed ? base.darker(130) : base;
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(base.darker(pressed ? 150 : 130), 1));
    p.setBrush(fill);
    p.drawRoundedRect(b, radius, radius);
}

void DrawWordmark(QPainter& p, const QRectF& box, const QString& word, const QColor& colour) {
    QFont font("DejaVu Sans");
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::PercentageSpacing, 104);
    font.setPixelSize(std::max(6, static_cast<int>(box.height() * 0.8)));
    // The size starts at 80% of the box height and drops 1 px at a time until the word fits the
    // width; it stops at 6 px, where a long word may still overflow.
    while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(word) > box.width())
        font.setPixelSize(font.pixelSize() - 1);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, word);
}

} // namespace corvid::artgen

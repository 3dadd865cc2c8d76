/*
 * Paints each numbered emoticon in a cell, using a 17-unit grid that Canvas maps onto a square
 * centred in the cell, so one set of coordinates scales to any cell. DrawEmoticon sizes that
 * square and saves the painter state; Draw picks the picture from a switch on the number. Faces
 * are built from shared helpers for the face disc, eyes and mouths, each setting its own pen and
 * brush before drawing, so later parts paint over earlier ones in call order. Numbers without a
 * case draw nothing.
 */
#include "Emoticons.h"

#include "Glyphs.h"
#include "Palette.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvid::artgen {

namespace {

using namespace palette;

// kFace doubles as a marker in Face: only this exact fill gets kFaceEdge as its outline.
const QColor kFace(0xFF, 0xCC, 0x4D);
const QColor kFaceEdge(0xC9, 0x8E, 0x1E);
const QColor kRed(0xE5, 0x3B, 0x4B);
const QColor kBrown(0x8A, 0x5A, 0x3C);

// Coordinates in a 17 x 17 square centred in the cell.
struct Canvas {
    // Held by reference, so a Canvas must not outlive the painter it was built from.
    QPainter& p;
    QRectF square;
    // Grid to device: on a square at (1, 1) with side 34, At(8.5, 8.5) gives (18, 18).
    QPointF At(double x, double y) const {
        return {square.left() + x * square.width() / 17, square.top() + y * square.height() / 17};
    }
    // Scales by width alone, which holds because DrawEmoticon builds a square.
    double U(double v) const { return v * square.width() / 17; }
    QRectF Box(double x, double y, double w, double h) const {
        return {At(x, y), QSizeF(U(w), U(h))};
    }
};

// Round caps and joins keep short strokes such as eyes and whiskers from looking cut off.
QPen Line(const QColor& colour, double width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void Face(Canvas& c, const QColor& fill = kFace) {
    // Any fill other than kFace is outlined in its own colour darkened by a factor of 1.5, as in
    // the angry face.
    c.p.setPen(QPen(fill == kFace ? kFaceEdge : fill.darker(150), c.U(0.9)));
    c.p.setBrush(fill);
    // The disc spans 0.6 to 16.4 units, so the 0.9-unit outline stays inside the 17-unit square.
    c.p.drawEllipse(c.Box(0.6, 0.6, 15.8, 15.8));
}

// The left eye is always an ellipse; with winkRight the right eye becomes a short line, which
// needs a pen since the ellipses use none.
void Eyes(Canvas& c, bool winkRight = false) {
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(Ink());
    c.p.drawEllipse(c.Box(5, 5, 1.8, 2.6));
    if (winkRight) {
        c.p.setPen(Line(Ink(), c.U(1.1)));
        c.p.drawLine(c.At(10, 6.4), c.At(12.2, 6.4));
    } else {
        c.p.drawEllipse(c.Box(10.2, 5, 1.8, 2.6));
    }
}

// The quadratic curve's lowest point is halfway to its control point: y = 10 + depth / 2, so the
// default depth 3 dips to 11.5.
void Smile(Canvas& c, double depth = 3) {
    c.p.setPen(Line(Ink(), c.U(1.1)));
    c.p.setBrush(Qt::NoBrush);
    QPainterPath mouth;
    mouth.moveTo(c.At(4.5, 10));
    mouth.quadTo(c.At(8.5, 10 + depth), c.At(12.5, 10));
    c.p.drawPath(mouth);
}

// The control point lies above the ends, so the middle rises from 12.8 to 11.2 units.
void Frown(Canvas& c) {
    c.p.setPen(Line(Ink(), c.U(1.1)));
    c.p.setBrush(Qt::NoBrush);
    QPainterPath mouth;
    mouth.moveTo(c.At(5, 12.8));
    mouth.quadTo(c.At(8.5, 9.6), c.At(12, 12.8));
    c.p.drawPath(mouth);
}

// Four cubics trace the left lobe, the notch at (8.5, 4.4), the right lobe and back to the tip at
// (8.5, 15.5).
void Heart(Canvas& c, const QColor& colour, bool broken) {
    QPainterPath heart;
    heart.moveTo(c.At(8.5, 15.5));
    heart.cubicTo(c.At(1, 10), c.At(0.5, 3), c.At(4.8, 2.2));
    heart.cubicTo(c.At(6.8, 1.8), c.At(8.2, 3.2), c.At(8.5, 4.4));
    heart.cubicTo(c.At(8.8, 3.2), c.At(10.2, 1.8), c.At(12.2, 2.2));
    heart.cubicTo(c.At(16.5, 3), c.At(16, 10), c.At(8.5, 15.5));
    c.p.setPen(QPen(colour.darker(140), c.U(0.8)));
    c.p.setBrush(colour);
    c.p.drawPath(heart);
    // The crack runs from the notch in a zigzag towards the tip, drawn in white over the filled
    // heart.
    if (broken) {
        c.p.setPen(Line(Qt::white, c.U(1.3)));
        QPainterPath crack;
        crack.moveTo(c.At(8.5, 4.4));
        crack.lineTo(c.At(7.2, 8));
        crack.lineTo(c.At(9.6, 10));
        crack.lineTo(c.At(8.2, 14));
        c.p.setBrush(Qt::NoBrush);
        c.p.drawPath(crack);
    }
}

// Ears are drawn before the head so the head disc covers their bases; the cat's two open triangles
// are still filled, as Qt closes subpaths for filling.
void AnimalFace(Canvas& c, const QColor& fur, bool cat) {
    c.p.setPen(QPen(fur.darker(150), c.U(0.8)));
    c.p.setBrush(fur);
    if (cat) {
        QPainterPath ears;
        ears.moveTo(c.At(2, 7));
        ears.lineTo(c.At(3, 0.8));
        ears.lineTo(c.At(7, 4));
        ears.moveTo(c.At(15, 7));
        ears.lineTo(c.At(14, 0.8));
        ears.lineTo(c.At(10, 4));
        c.p.drawPath(ears);
    } else {
        c.p.drawEllipse(c.Box(0.4, 2.5, 4.4, 8));
        c.p.drawEllipse(c.Box(12.2, 2.5, 4.4, 8));
    }
    // Head circle spans 2 to 15 across and 3 to 16 down; eyes and nose follow without a pen.
    c.p.drawEllipse(c.Box(2, 3, 13, 13));
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(Ink());
    c.p.drawEllipse(c.Box(5.2, 7, 1.6, 2));
    c.p.drawEllipse(c.Box(10.2, 7, 1.6, 2));
    c.p.drawEllipse(c.Box(7.6, 10.2, 1.8, 1.3));
    if (cat) {
        c.p.setPen(Line(Ink(), c.U(0.5)));
        c.p.drawLine(c.At(1.5, 11), c.At(5.5, 11.5));
        c.p.drawLine(c.At(15.5, 11), c.At(11.5, 11.5));
    }
}

// The wilted stem bends right and the head moves near the stem's end; the upright head sits at the
// stem's top.
void Flower(Canvas& c, bool wilted) {
    c.p.setPen(Line(wilted ? kBrown : Online().darker(120), c.U(1.2)));
    QPainterPath stem;
    stem.moveTo(c.At(8.5, 16.5));
    if (wilted)
        stem.cubicTo(c.At(8.5, 9), c.At(12, 5), c.At(14, 8));
    else
        stem.lineTo(c.At(8.5, 7));
    c.p.setBrush(Qt::NoBrush);
    c.p.drawPath(stem);
    const QPointF centre = wilted ? c.At(13.5, 9.5) : c.At(8.5, 5.5);
    const QColor petal = wilted ? QColor(0xB0, 0x8A, 0x8F) : kRed;
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(petal);
    for (int i = 0; i < 5; ++i) {
        // Five petals at 72-degree steps, 2.4 units out; angle 0 gives an offset of (0, -2.4), so
        // the first petal points straight up.
        const double angle = i * 72.0 * 3.14159265 / 180.0;
        c.p.drawEllipse(centre + QPointF(c.U(2.4) * std::sin(angle), -c.U(2.4) * std::cos(angle)),
                        c.U(2.1), c.U(2.1));
    }
    c.p.setBrush(Away());
    // The centre disc is drawn last so it covers the inner edges of the petals.
    c.p.drawEllipse(centre, c.U(1.5), c.U(1.5));
}

// Cases 16 and 23 hand the whole square to the shared glyph functions instead of using grid
// coordinates.
void Draw(Canvas& c, int number) {
    QPainter& p = c.p;
    switch (number) {
    case 0: // :) smile
        Face(c);
        Eyes(c);
        Smile(c);
        break;
    case 1: { // :D grin
        Face(c);
        Eyes(c);
        QPainterPath mouth;
        mouth.moveTo(c.At(4, 9.5));
        mouth.lineTo(c.At(13, 9.5));
        // A straight top edge and a curve back to the start close the mouth, so it can be filled
        // white.
        mouth.quadTo(c.At(8.5, 16.5), c.At(4, 9.5));
        p.setPen(Line(Ink(), c.U(0.8)));
        p.setBrush(Qt::white);
        p.drawPath(mouth);
        break;
    }
    case 2: // ;) wink
        Face(c);
        Eyes(c, true);
        Smile(c);
        break;
    case 3: // :O surprised
        Face(c);
        Eyes(c);
        p.setPen(Qt::NoPen);
        p.setBrush(Ink());
        p.drawEllipse(c.Box(6.6, 9.6, 3.8, 4.6));
        break;
    case 4: // :P tongue
        Face(c);
        Eyes(c);
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawRoundedRect(c.Box(7, 11, 4, 4.5), c.U(2), c.U(2));
        p.setPen(Line(Ink(), c.U(1.1)));
        // The lip line is drawn after the tongue so it covers the tongue's top edge.
        p.drawLine(c.At(4.5, 11), c.At(12.5, 11));
        break;
    case 5: // (H) sunglasses
        Face(c);
        Smile(c, 2.5);
        // No Eyes call: the lenses sit where the eyes would be.
        p.setPen(Line(Ink(), c.U(0.9)));
        p.drawLine(c.At(2, 6), c.At(15, 6));
        p.setPen(Qt::NoPen);
        p.setBrush(Ink());
        p.drawRoundedRect(c.Box(3, 5, 5, 3.5), c.U(1.2), c.U(1.2));
        p.drawRoundedRect(c.Box(9, 5, 5, 3.5), c.U(1.2), c.U(1.2));
        break;
    case 6: // :@ angry
        // A fill other than kFace makes Face outline it in its own darker shade.
        Face(c, QColor(0xF0, 0x6A, 0x4A));
        Eyes(c);
        Frown(c);
        p.setPen(Line(Ink(), c.U(1.1)));
        p.drawLine(c.At(3.8, 3.6), c.At(7.2, 5));
        p.drawLine(c.At(13.2, 3.6), c.At(9.8, 5));
        break;
    case 7: { // :S confused
        Face(c);
        Eyes(c);
        QPainterPath mouth;
        mouth.moveTo(c.At(4.5, 12));
        mouth.cubicTo(c.At(6.5, 9.5), c.At(8.5, 14.5), c.At(12.5, 11));
        p.setPen(Line(Ink(), c.U(1.1)));
        p.setBrush(Qt::NoBrush);
        p.drawPath(mouth);
        break;
    }
    case 8: // :$ embarrassed
        Face(c);
        Eyes(c);
        Smile(c, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF2, 0x7A, 0x7A, 170));
        p.drawEllipse(c.Box(1.8, 8.4, 3.6, 2.4));
        p.drawEllipse(c.Box(11.6, 8.4, 3.6, 2.4));
        break;
    case 9: // :( sad
        Face(c);
        Eyes(c);
        Frown(c);
        break;
    case 10: { // :'( crying
        Face(c);
        Eyes(c);
        Frown(c);
        QPainterPath tear;
        tear.moveTo(c.At(4.6, 8));
        tear.quadTo(c.At(2.4, 11.5), c.At(4.6, 12.2));
        tear.quadTo(c.At(6.8, 11.5), c.At(4.6, 8));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x5A, 0xB4, 0xF0));
        p.drawPath(tear);
        break;
    }
    case 11: // :| disappointed
        Face(c);
        Eyes(c);
        p.setPen(Line(Ink(), c.U(1.1)));
        p.drawLine(c.At(5, 11.5), c.At(12, 11.5));
        break;
    case 12: // (A) angel
        Face(c);
        Eyes(c);
        Smile(c);
        p.setPen(QPen(QColor(0xFF, 0xE9, 0x8A), c.U(1.4)));
        p.setBrush(Qt::NoBrush);
        // The halo is drawn with no fill, only its thick pale outline.
        p.drawEllipse(c.Box(3.5, 0.1, 10, 2.6));
        break;
    case 13: // ({) a hug: open arms
        Face(c);
        Eyes(c);
        Smile(c);
        p.setPen(Line(kFaceEdge, c.U(1.6)));
        p.drawLine(c.At(0.4, 13), c.At(3, 10.5));
        p.drawLine(c.At(16.6, 13), c.At(14, 10.5));
        break;
    case 14: // (L) heart
        Heart(c, kRed, false);
        break;
    case 15: // (U) broken heart
        Heart(c, kRed.darker(115), true);
        break;
    case 16: // (M) the messenger: our raven
        DrawRaven(p, c.square, Ink(), Accent());
        break;
    case 17: // (@) cat
        AnimalFace(c, QColor(0xF2, 0xA2, 0x5C), true);
        break;
    case 18: // (&) dog
        AnimalFace(c, QColor(0xC8, 0x9A, 0x6A), false);
        break;
    case 19: { // (S) moon
        // Subtracting the bite circle, offset to the right and up, leaves a crescent opening to
        // the right.
        QPainterPath moon;
        moon.addEllipse(c.Box(1.5, 1.5, 14, 14));
        QPainterPath bite;
        bite.addEllipse(c.Box(6, -0.5, 13, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF5, 0xD7, 0x6E));
        p.drawPath(moon.subtracted(bite));
        break;
    }
    case 20: { // (*) star
        QPainterPath star;
        for (int i = 0; i < 10; ++i) {
            // Ten points alternate between radius 8 and 3.4 units every 36 degrees; starting at
            // -90 degrees puts the first outer point straight up at (8.5, 1), as screen y grows
            // downward.
            const double r = c.U(i % 2 == 0 ? 8 : 3.4);
            const double a = (i * 36.0 - 90.0) * 3.14159265 / 180.0;
            const QPointF point = c.At(8.5, 9) + QPointF(r * std::cos(a), r * std::sin(a));
            i == 0 ? star.moveTo(point) : star.lineTo(point);
        }
        star.closeSubpath();
        p.setPen(QPen(Away().darker(130), c.U(0.7)));
        p.setBrush(Away());
        p.drawPath(star);
        break;
    }
    case 21: // (~) film
        p.setPen(Qt::NoPen);
        p.setBrush(Ink());
        p.drawRect(c.Box(0.5, 3, 16, 11));
        p.setBrush(Cloud());
        // Holes at x = 1.5, 4.5, 7.5, 10.5 and 13.5: five along the top and five along the bottom.
        for (double x = 1.5; x < 16; x += 3) {
            p.drawRect(c.Box(x, 3.8, 1.6, 1.4));
            p.drawRect(c.Box(x, 11.8, 1.6, 1.4));
        }
        p.setBrush(AccentLight());
        p.drawRect(c.Box(2, 6, 5.8, 5));
        p.drawRect(c.Box(9.2, 6, 5.8, 5));
        break;
    case 22: // (8) note
        p.setPen(Line(Accent(), c.U(1.3)));
        p.drawLine(c.At(10.5, 12.5), c.At(10.5, 2));
        p.drawLine(c.At(10.5, 2), c.At(14.5, 4.5));
        p.setPen(Qt::NoPen);
        p.setBrush(Accent());
        p.drawEllipse(c.Box(5.2, 10.6, 5.6, 4.4));
        break;
    case 23: // (E) e-mail
        DrawEnvelope(p, c.square, Qt::white, Accent());
        break;
    case 24: // (F) flower
        Flower(c, false);
        break;
    case 25: // (W) wilted flower
        Flower(c, true);
        break;
    case 26: // (O) clock
        p.setPen(QPen(Feather(), c.U(1.1)));
        p.setBrush(Qt::white);
        p.drawEllipse(c.Box(1, 1, 15, 15));
        p.setPen(Line(Ink(), c.U(1.2)));
        p.drawLine(c.At(8.5, 8.5), c.At(8.5, 4));
        p.drawLine(c.At(8.5, 8.5), c.At(11.5, 10));
        break;
    case 27: { // (K) kiss
        QPainterPath lips;
        lips.moveTo(c.At(1, 8.5));
        lips.cubicTo(c.At(4, 4), c.At(7, 4.5), c.At(8.5, 6.2));
        lips.cubicTo(c.At(10, 4.5), c.At(13, 4), c.At(16, 8.5));
        lips.cubicTo(c.At(12, 14.5), c.At(5, 14.5), c.At(1, 8.5));
        p.setPen(QPen(kRed.darker(140), c.U(0.8)));
        p.setBrush(kRed);
        p.drawPath(lips);
        p.setPen(Line(kRed.darker(150), c.U(0.8)));
        p.drawLine(c.At(2.5, 8.6), c.At(14.5, 8.6));
        break;
    }
    case 28: // (G) gift
        p.setPen(QPen(Accent().darker(130), c.U(0.8)));
        p.setBrush(Accent());
        p.drawRect(c.Box(2, 6, 13, 10));
        p.setPen(Qt::NoPen);
        p.setBrush(Away());
        p.drawRect(c.Box(7.3, 6, 2.4, 10));
        p.drawRect(c.Box(1.4, 4.4, 14.2, 2.6));
        p.setPen(Line(Away(), c.U(1.3)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c.Box(4.6, 1.4, 3.8, 3));
        p.drawEllipse(c.Box(8.6, 1.4, 3.8, 3));
        break;
    case 29: // (^) cake
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF6, 0xD5, 0xA7));
        p.drawRoundedRect(c.Box(1.5, 8, 14, 8), c.U(1.5), c.U(1.5));
        p.setBrush(QColor(0xF2, 0x8F, 0xB1));
        p.drawRoundedRect(c.Box(1.5, 7, 14, 3.4), c.U(1.5), c.U(1.5));
        p.setBrush(AccentLight());
        p.drawRect(c.Box(7.8, 2.5, 1.4, 4.6));
        p.setBrush(Away());
        p.drawEllipse(c.Box(7.6, 0.4, 1.8, 2.4));
        break;
    case 30: // (P) camera
        p.setPen(Qt::NoPen);
        p.setBrush(Feather());
        p.drawRoundedRect(c.Box(0.8, 4.5, 15.4, 10.5), c.U(2), c.U(2));
        p.drawRect(c.Box(5, 2.8, 5, 2.4));
        p.setBrush(Cloud());
        p.drawEllipse(c.Box(4.8, 6.3, 7.4, 7.4));
        p.setBrush(Ink());
        p.drawEllipse(c.Box(6.5, 8, 4, 4));
        break;
    case 31: // (I) light bulb
        p.setPen(QPen(Away().darker(130), c.U(0.8)));
        p.setBrush(QColor(0xFF, 0xE0, 0x6B));
        p.drawEllipse(c.Box(3, 0.6, 11, 11));
        p.setPen(Qt::NoPen);
        p.setBrush(Mist());
        p.drawRect(c.Box(6, 11, 5, 4.4));
        p.setBrush(Feather());
        p.drawRect(c.Box(6.6, 15.2, 3.8, 1.4));
        break;
    case 32: // (C) coffee
        p.setPen(Line(QColor(0xB8, 0xBF, 0xCC), c.U(1.1)));
        // The handle is drawn first so the cup body covers its inner half.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c.Box(11.6, 7, 4.6, 5));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(c.Box(2, 5, 11, 11), c.U(2), c.U(2));
        p.setBrush(kBrown);
        p.drawRect(c.Box(2.6, 5.6, 9.8, 2.2));
        p.setPen(QPen(QColor(0xB8, 0xBF, 0xCC), c.U(0.7)));
        p.setBrush(Qt::NoBrush);
        // The cup outline is drawn again last, unfilled, so the coffee band does not hide the rim.
        p.drawRoundedRect(c.Box(2, 5, 11, 11), c.U(2), c.U(2));
        break;
    case 33: { // (T) telephone handset
        QPainterPath handset;
        handset.moveTo(c.At(3, 2));
        handset.lineTo(c.At(6.5, 2));
        handset.lineTo(c.At(7.5, 5.5));
        handset.lineTo(c.At(5.5, 7));
        handset.quadTo(c.At(7, 10.5), c.At(10, 11.5));
        handset.lineTo(c.At(11.5, 9.5));
        handset.lineTo(c.At(15, 10.5));
        handset.lineTo(c.At(15, 14));
        handset.quadTo(c.At(4, 15), c.At(3, 2));
        p.setPen(Qt::NoPen);
        p.setBrush(Ink());
        p.drawPath(handset);
        break;
    }
    case 34: // (B) beer
        p.setPen(QPen(QColor(0xB8, 0xBF, 0xCC), c.U(1.1)));
        p.setBrush(Qt::NoBrush);
        // The handle goes on before the glass, and the foam circles go on after so they spill over
        // its top.
        p.drawRoundedRect(c.Box(11.5, 6.5, 4, 6), c.U(1.5), c.U(1.5));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF2, 0xB3, 0x3D));
        p.drawRect(c.Box(3, 5, 9, 11));
        p.setBrush(Qt::white);
        p.drawEllipse(c.Box(2, 2.5, 4.5, 4));
        p.drawEllipse(c.Box(5, 2, 4.5, 4));
        p.drawEllipse(c.Box(8, 2.5, 4.5, 4));
        break;
    default:
        break;
    }
}

} // namespace

void DrawEmoticon(QPainter& p, const QRectF& cell, int number) {
    // Taking 2 off the shorter side leaves at least a 1-pixel margin: a 24 x 20 cell gives an
    // 18-unit square at (3, 1).
    const double side = std::min(cell.width(), cell.height()) - 2;
    Canvas canvas{p,
                  QRectF(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side)};
    // Pens, brushes and colours set by the picture are undone afterwards, so the caller's painter
    // state is unchanged.
    p.save();
    Draw(canvas, number);
    p.restore();
}

} // namespace corvid::artgen

/*
 * Builds the table of named pictures the client loads, pairing each output path and logical size
 * with a closure that paints it, and turns an entry into an image. Small factories such as Dot,
 * PillButton and AppTile capture their colours and flags by value and return a closure, while
 * plain painting functions such as LoginBar serve as closures directly. AllArtwork starts from a
 * literal list and then appends entries built in loops for buttons, the send button, the toolbar,
 * the emoticon sheets and the icons. Render paints an entry at its own size times a scale.
 * RenderSquare paints into a square of a given side, while Icon entries leave size empty and list
 * their sides in iconSizes.
 */
#include "Artwork.h"

#include "Emoticons.h"
#include "Glyphs.h"
#include "Palette.h"

#include <QLinearGradient>

#include <optional>

namespace corvid::artgen {

namespace {

using namespace palette;
using Draw = std::function<void(QPainter&, const QRectF&)>;

// Tree and status pictures keep a pixel of air around the glyph.
QRectF Inset(const QRectF& box, double margin) {
    // Every side moves in by margin, so width and height each lose twice the margin: a 16 x 16 box
    // with margin 2 becomes 12 x 12 at (2, 2).
    return box.adjusted(margin, margin, -margin, -margin);
}

// Colour and mark are captured by value, so the closure stays valid after the call returns; dots
// get 2 pixels of air, persons and bubbles 1.
Draw Dot(QColor colour, DotMark mark) {
    return [=](QPainter& p, const QRectF& b) { DrawStatusDot(p, Inset(b, 2), colour, mark); };
}

// The badge is drawn after the figure and on the full box, not the inset one, so it lies over the
// figure and may reach the edge.
Draw Person(QColor colour, bool blocked = false) {
    return [=](QPainter& p, const QRectF& b) {
        DrawPerson(p, Inset(b, 1), colour);
        if (blocked)
            DrawBlockedBadge(p, b);
    };
}

// Same pattern as Person, with a speech bubble for the figure.
Draw Bubble(QColor colour, bool blocked = false) {
    return [=](QPainter& p, const QRectF& b) {
        DrawBubble(p, Inset(b, 1), colour);
        if (blocked)
            DrawBlockedBadge(p, b);
    };
}

// A black raven on a rounded accent tile: the program's icon; a status badge for the tray.
Draw AppTile(std::optional<QColor> badge, bool dimmed) {
    // Every measure is a share of the width, so one closure draws the same tile at any side: at s
    // = 32 the tile is inset 0.96 with corner radius 7.04, and the raven is inset 3.84.
    return [=](QPainter& p, const QRectF& b) {
        const double s = b.width();
        QLinearGradient tile(b.topLeft(), b.bottomLeft());
        // A dimmed tile swaps the accent gradient for Cloud to Mist and draws the raven in Feather
        // instead of Ink.
        tile.setColorAt(0, dimmed ? Cloud() : AccentLight());
        tile.setColorAt(1, dimmed ? Mist() : AccentDeep());
        p.setPen(Qt::NoPen);
        p.setBrush(tile);
        p.drawRoundedRect(Inset(b, s * 0.03), s * 0.22, s * 0.22);
        DrawRaven(p, Inset(b, s * 0.12), dimmed ? Feather() : Ink(), Paper());
        if (badge) {
            // The badge is a circle 42% of the side in the bottom-right corner: at s = 16 it is
            // 6.72 across and starts at (9.28, 9.28), with an outline of max(1, 0.8) = 1 pixel.
            const double d = s * 0.42;
            const QRectF dot(b.right() - d, b.bottom() - d, d, d);
            p.setPen(QPen(Ink(), std::max(1.0, s * 0.05)));
            p.setBrush(*badge);
            // The outline is 0.05 * s wide and centred on the edge, so insetting by half of it
            // keeps the stroke inside the badge square.
            p.drawEllipse(Inset(dot, s * 0.025));
        }
    };
}

// The icon sits in a centred square 62% of the button's height, moved down 1 pixel on the pressed
// face: an 88 x 30 button gives an 18.6 square at (34.7, 5.7), or (34.7, 6.7) when pressed.
Draw PillButton(QColor base, std::function<void(QPainter&, const QRectF&)> icon, bool pressed) {
    return [=](QPainter& p, const QRectF& b) {
        DrawPill(p, b, base, pressed);
        const double side = b.height() * 0.62;
        const QRectF box(b.center().x() - side / 2, b.center().y() - side / 2 + (pressed ? 1 : 0),
                         side, side);
        // Saving and restoring keeps pens, brushes and transforms that the icon sets from carrying
        // over into later drawing on the same painter.
        p.save();
        icon(p, box);
        p.restore();
    };
}

// Only the hovered face gets a background; the half-pixel inset centres the 1-pixel outline on
// pixel centres. The icon gets a 6-pixel inset, so a 28 x 28 button gives a 16 x 16 icon box.
Draw ToolButton(std::function<void(QPainter&, const QRectF&, const QColor&)> icon, bool hover) {
    return [=](QPainter& p, const QRectF& b) {
        if (hover) {
            p.setPen(QPen(AccentLight(), 1));
            p.setBrush(QColor(0xE6, 0xE9, 0xFF));
            p.drawRoundedRect(Inset(b, 0.5), 6, 6);
        }
        icon(p, Inset(b, 6), hover ? AccentDeep() : Feather());
    };
}

// The raven takes a square as tall as the box; the wordmark starts a further markShare of that
// height to the right and covers 26% to 82% of the height. For logo.bmp (260 x 72, 0.18) the word
// box is at (84.96, 18.72), 175.04 x 40.32.
Draw Logo(double markShare) {
    return [=](QPainter& p, const QRectF& b) {
        const double mark = b.height();
        DrawRaven(p, QRectF(b.left(), b.top(), mark, mark), Ink(), Accent());
        const QRectF word(b.left() + mark * (1 + markShare), b.top() + b.height() * 0.26,
                          b.width() - mark * (1 + markShare), b.height() * 0.56);
        DrawWordmark(p, word, "corvid", Ink());
    };
}

// The gradient runs from the box's top edge to its bottom edge, so colours change only vertically.
void Band(QPainter& p, const QRectF& b, const QColor& from, const QColor& to) {
    QLinearGradient band(b.topLeft(), b.bottomLeft());
    band.setColorAt(0, from);
    band.setColorAt(1, to);
    p.fillRect(b, band);
}

// The 2-pixel accent line is painted after the gradient so it covers the strip's bottom rows.
void StatusStrip(QPainter& p, const QRectF& b) {
    QLinearGradient strip(b.topLeft(), b.topRight());
    strip.setColorAt(0, Ink());
    strip.setColorAt(1, Slate());
    p.fillRect(b, strip);
    p.fillRect(QRectF(b.left(), b.bottom() - 2, b.width(), 2), Accent());
}

// The band above the sign-in links: the raven perched at the right, the wordmark at the left.
void LoginBar(QPainter& p, const QRectF& b) {
    // The accent line follows the band so it lies on top. The raven is 90% of the height, 8 pixels
    // from the right, resting on the bottom: in the 240 x 52 bar it is a 46.8 square at (185.2,
    // 5.2), at alpha 200 so the band shows through.
    Band(p, b, Slate(), Night());
    p.fillRect(QRectF(b.left(), b.top(), b.width(), 2), Accent());
    const double mark = b.height() * 0.9;
    QColor shade = Feather();
    shade.setAlpha(200);
    DrawRaven(p, QRectF(b.right() - mark - 8, b.bottom() - mark, mark, mark), shade, AccentLight());
    // The wordmark box starts 14 pixels in and 30% down, half the bar wide: (14, 15.6), 120 x
    // 23.92 for the 240 x 52 bar.
    DrawWordmark(
        p, QRectF(b.left() + 14, b.top() + b.height() * 0.3, b.width() * 0.5, b.height() * 0.46),
        "corvid", Paper());
}

// A faint accent curve crosses the band from 4 pixels below centre at the left to 4 above at the
// right; NoBrush keeps the open curve from being filled as a shape.
void LoginBottom(QPainter& p, const QRectF& b) {
    Band(p, b, Night(), Ink());
    QColor line = Accent();
    line.setAlpha(90);
    p.setPen(QPen(line, 1));
    QPainterPath wave;
    wave.moveTo(b.left(), b.center().y() + 4);
    wave.cubicTo(b.left() + b.width() * 0.3, b.top() + 2, b.left() + b.width() * 0.6,
                 b.bottom() - 2, b.right(), b.center().y() - 4);
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
}

// The e-mail notifier: key-coloured corners, a dark title band and a light text area from
// (10, 42) to (width - 10, height - 25).
void NotifierSkin(QPainter& p, const QRectF& b) {
    // The card path is used twice: drawn as the outlined paper card, then as the clip for the
    // bands.
    QPainterPath card;
    card.addRoundedRect(Inset(b, 0.5), 10, 10);
    p.setPen(QPen(Feather(), 1));
    p.setBrush(Paper());
    p.drawPath(card);
    // The clip keeps the square title and footer bands inside the rounded corners; restoring drops
    // it before the raven and envelope are drawn.
    p.save();
    p.setClipPath(card);
    // Title band is 36 pixels tall with a 2-pixel accent line under it at y 36; the footer band is
    // the bottom 20 pixels.
    Band(p, QRectF(b.left(), b.top(), b.width(), 36), Slate(), Ink());
    p.fillRect(QRectF(b.left(), b.top() + 36, b.width(), 2), Accent());
    Band(p, QRectF(b.left(), b.bottom() - 20, b.width(), 20), Paper(), Cloud());
    p.restore();
    DrawRaven(p, QRectF(b.left() + 10, b.top() + 4, 28, 28), Paper(), Accent());
    DrawEnvelope(p, QRectF(b.right() - 34, b.top() + 8, 22, 22), Paper(), AccentLight());
}

} // namespace

// The same picture may be listed under two paths, such as CORVID_ON.BMP and status/online.bmp,
// each with its own closure. blank.bmp draws nothing, leaving the transparent fill that Render
// starts from.
QList<Artwork> AllArtwork() {
    using K = Artwork::Kind;
    const QSize tree(16, 16);
    QList<Artwork> art = {
        // The tree image list, in its order.
        {"images/tree/UP.BMP", tree, K::Bitmap,
         [](QPainter& p, const QRectF& b) { DrawChevron(p, b, Direction::Right, Mist()); }},
        {"images/tree/DOWN.BMP", tree, K::Bitmap,
         [](QPainter& p, const QRectF& b) { DrawChevron(p, b, Direction::Down, Mist()); }},
        {"images/tree/aolbusy.bmp", tree, K::Bitmap, Bubble(Away())},
        {"images/tree/aoloffline.bmp", tree, K::Bitmap, Bubble(Offline())},
        {"images/tree/aolonline.bmp", tree, K::Bitmap, Bubble(Online())},
        {"images/tree/msnbusy.bmp", tree, K::Bitmap, Person(Away())},
        {"images/tree/msnoffline.bmp", tree, K::Bitmap, Person(Offline())},
        {"images/tree/msnonline.bmp", tree, K::Bitmap, Person(Online())},
        {"images/tree/CORVID_A.BMP", tree, K::Bitmap, Dot(Away(), DotMark::Clock)},
        {"images/tree/CORVID_B.BMP", tree, K::Bitmap, Dot(Busy(), DotMark::Slash)},
        {"images/tree/CORVID_OF.BMP", tree, K::Bitmap, Dot(Offline(), DotMark::Hollow)},
        {"images/tree/CORVID_ON.BMP", tree, K::Bitmap, Dot(Online(), DotMark::None)},
        {"images/tree/msnblocked.bmp", tree, K::Bitmap, Person(Offline(), true)},
        {"images/tree/aolblocked.bmp", tree, K::Bitmap, Bubble(Offline(), true)},
        {"images/tree/blank.bmp", tree, K::Bitmap, [](QPainter&, const QRectF&) {}},
        {"images/tree/email.bmp", tree, K::Bitmap,
         [](QPainter& p, const QRectF& b) { DrawEnvelope(p, b, Qt::white, Accent()); }},

        // The top strip of the main window.
        {"images/status/online.bmp", tree, K::Bitmap, Dot(Online(), DotMark::None)},
        {"images/status/offline.bmp", tree, K::Bitmap, Dot(Offline(), DotMark::Hollow)},
        {"images/status/busy.bmp", tree, K::Bitmap, Dot(Away(), DotMark::Clock)},
        {"images/status/topstat.bmp", {320, 36}, K::Bitmap, StatusStrip},

        {"images/logon/loginbar.bmp", {240, 52}, K::Bitmap, LoginBar},
        {"images/logon/loginbot.bmp", {240, 28}, K::Bitmap, LoginBottom},

        {"images/logos/logo.bmp", {260, 72}, K::Bitmap, Logo(0.18)},
        {"images/logos/sm_logo.bmp", {180, 48}, K::Bitmap, Logo(0.16)},

        {"images/skins/notifier.bmp", {200, 110}, K::KeyedBitmap, NotifierSkin},
    };

    // Picture buttons: a normal and a pressed face each.
    struct Button {
        QString name;
        QString pressedName;
        QSize size;
        // Drawn in the pill's centred square, on both the normal and pressed face.
        std::function<void(QPainter&, const QRectF&)> glyph;
    };
    // Adapts a three-argument glyph function to the two-argument closure form by fixing its colour
    // to white.
    const auto white = [](auto draw) {
        return [draw](QPainter& p, const QRectF& b) { draw(p, b, Qt::white); };
    };
    const QList<Button> buttons = {
        {"addbud",
         "addbud_p",
         {88, 30},
         [](QPainter& p, const QRectF& b) {
             // The person keeps the left 70% of the box; the plus takes a half-size square at the
             // top right that overlaps the person by 15% of the width and reaches 5% past the
             // right edge.
             DrawPerson(p, b.adjusted(0, 0, -b.width() * 0.3, 0), Qt::white);
             DrawPlus(
                 p,
                 QRectF(b.right() - b.width() * 0.45, b.top(), b.width() * 0.5, b.height() * 0.5),
                 Qt::white);
         }},
        {"addgrp",
         "addgrp_p",
         {88, 30},
         [](QPainter& p, const QRectF& b) {
             // The plus is drawn in Accent over the white folder, inset 30% at the top left and
             // 10% at the bottom right.
             DrawFolder(p, b, Qt::white);
             DrawPlus(
                 p,
                 b.adjusted(b.width() * 0.3, b.height() * 0.3, -b.width() * 0.1, -b.height() * 0.1),
                 Accent());
         }},
        {"logonb", "logonb_p", {96, 32}, white(DrawSignInArrow)},
        {"regb", "regb_p", {96, 32}, white(DrawCheck)},
        {"joiroom",
         "joiroomp",
         {88, 30},
         [](QPainter& p, const QRectF& b) { DrawBubble(p, b, Qt::white); }},
        {"inbuddy",
         "inbuddyp",
         {88, 30},
         [](QPainter& p, const QRectF& b) { DrawPeople(p, b, Qt::white, AccentLight()); }},
    };
    // Each button yields two entries, normal then pressed, sharing one glyph: six buttons give
    // twelve pictures.
    for (const Button& button : buttons) {
        art.append({"images/buttons/" + button.name + ".bmp", button.size, K::Bitmap,
                    PillButton(Accent(), button.glyph, false)});
        art.append({"images/buttons/" + button.pressedName + ".bmp", button.size, K::Bitmap,
                    PillButton(Accent(), button.glyph, true)});
    }

    // The conversation window's send button: normal, mouse over, disabled.
    const QSize send(52, 36);
    // Like white, but the colour is chosen per call and captured by value.
    const auto plane = [](QColor colour) {
        return [colour](QPainter& p, const QRectF& b) { DrawPaperPlane(p, b, colour); };
    };
    // The three faces differ only in pill colour and plane colour; none uses the pressed offset.
    art.append({"images/send_bu/send.bmp", send, K::Bitmap,
                PillButton(Accent(), plane(Qt::white), false)});
    art.append({"images/send_bu/sendroll.bmp", send, K::Bitmap,
                PillButton(AccentLight(), plane(Qt::white), false)});
    art.append({"images/send_bu/send_ina.bmp", send, K::Bitmap,
                PillButton(Cloud(), plane(Mist()), false)});

    // The conversation toolbar: plain and mouse-over faces.
    const QSize tool(28, 28);
    using Icon = std::function<void(QPainter&, const QRectF&, const QColor&)>;
    // The smiley ignores the colour it is given, so its hover face differs only by the background.
    const QList<std::pair<QString, Icon>> tools = {
        {"block", DrawNoEntry},
        {"ublock", DrawOpenLock},
        {"font", DrawFontGlyph},
        {"emocon",
         [](QPainter& p, const QRectF& b, const QColor&) { DrawSmiley(p, b, Away(), Ink()); }},
    };
    // Each tool yields a plain face and an "_r" hover face.
    for (const auto& [name, icon] : tools) {
        art.append({"images/toolbar/" + name + ".bmp", tool, K::Bitmap, ToolButton(icon, false)});
        art.append({"images/toolbar/" + name + "_r.bmp", tool, K::Bitmap, ToolButton(icon, true)});
    }
    // Info has no hover face and uses a 5-pixel inset rather than ToolButton's 6.
    art.append({"images/toolbar/info.bmp", tool, K::Bitmap,
                [](QPainter& p, const QRectF& b) { DrawInfo(p, Inset(b, 5), Accent()); }});

    // Emoticons on white, their transparent colour: the picker's sheet of 5 rows of 7, and
    // the strip of all 35 side by side that the logs take their pictures from.
    const auto emoticons = [](int columns) {
        // Cell n lands at column n % columns, row n / columns: with 7 columns, emoticon 16 goes to
        // column 2, row 2. Cells are placed from (0, 0) rather than from b's corner; Render passes
        // a box at the origin.
        return [columns](QPainter& p, const QRectF& b) {
            // The white fill covers the whole box, so any cells left without a picture stay white
            // too.
            p.fillRect(b, Qt::white);
            for (int n = 0; n < kEmoticonCount; ++n)
                DrawEmoticon(p,
                             QRectF((n % columns) * kEmoticonWidth, (n / columns) * kEmoticonHeight,
                                    kEmoticonWidth, kEmoticonHeight),
                             n);
        };
    };
    // The sheet is 7 cells wide and 5 tall.
    art.append({"images/emocons/emomain.bmp",
                {7 * kEmoticonWidth, 5 * kEmoticonHeight},
                K::Bitmap,
                emoticons(7)});
    // One row with a column per emoticon, so n / columns is 0 for every n.
    art.append({"images/emocons/emostrip.bmp",
                {kEmoticonCount * kEmoticonWidth, kEmoticonHeight},
                K::Bitmap,
                emoticons(kEmoticonCount)});

    // Icon entries leave size empty and list the sides to draw instead; the tray pictures add a
    // badge, and the offline one is dimmed.
    art.append({"images/icons/im_form.ico",
                {},
                K::Icon,
                AppTile(std::nullopt, false),
                {16, 24, 32, 48, 64, 128, 256}});
    art.append({"images/icons/im_tray.ico",
                {},
                K::Icon,
                AppTile(Online(), false),
                {16, 22, 24, 32, 48, 64}});
    art.append({"images/icons/im_trayo.ico",
                {},
                K::Icon,
                AppTile(Offline(), true),
                {16, 22, 24, 32, 48, 64}});
    return art;
}

// The image is size times scale in pixels, but the painter is scaled so draw still sees the
// logical box: a 16 x 16 entry at scale 2 gives a 32 x 32 image.
QImage Render(const Artwork& art, int scale) {
    QImage image(art.size * scale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the transparent fill gives untouched areas a
    // defined, clear value.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                     QPainter::SmoothPixmapTransform);
    p.scale(scale, scale);
    art.draw(p, QRectF(QPointF(0, 0), QSizeF(art.size)));
    p.end();
    return image;
}

// No transform here: the closure gets the square itself, so width-based drawing such as AppTile's
// lays out each side directly.
QImage RenderSquare(const Artwork& art, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    art.draw(p, QRectF(0, 0, side, side));
    p.end();
    return image;
}

} // namespace corvid::artgen

/*
 * Paints the client's icons in code instead of loading them. Drawings ties each icon name to a
 * small function that calls one or more shape painters, so several names share a shape and differ
 * in colour or letter. The painters place everything as fractions of the side length S, so one
 * drawing serves different square sizes. Draw looks a name up and paints it on a transparent
 * image, and WriteIconFiles saves the result for each entry of Names. TrayIcon calls Letter
 * directly, outside the map. Painters may leave pen and brush changed, so each sets what it needs
 * before drawing.
 */
#include "client/mainwindow/DrawnIcons.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <functional>
#include <map>

namespace DrawnIcons {

namespace {

using TDraw = std::function<void(QPainter&, qreal)>;

const QColor Blue(31, 73, 125);
const QColor LightBlue(66, 133, 214);
const QColor Grey(110, 110, 110);
const QColor Gold(214, 168, 38);
// Also acts as a switch: Folder compares its mark with this value to decide between a plus and a
// bar.
const QColor Green(46, 160, 67);
const QColor Red(205, 45, 45);

// The gradient's centre lies up and left of the ball's centre (0.38, 0.35 against 0.5, 0.5), which
// makes the highlight look lit from that side. The rim is S / 16 wide, one pixel at size 16.
void Ball(QPainter& P, qreal S, const QColor& Color)
{
    QRadialGradient gradient(QPointF(S * 0.38, S * 0.35), S * 0.55);
    gradient.setColorAt(0, Color.lighter(170));
    gradient.setColorAt(0.6, Color);
    gradient.setColorAt(1, Color.darker(140));
    P.setPen(QPen(Color.darker(160), S / 16));
    P.setBrush(gradient);
    P.drawEllipse(QRectF(S * 0.12, S * 0.12, S * 0.76, S * 0.76));
}

// The outline runs from (0.62, 0.06) to (0.82, 0.26), which cuts off the upper right corner like a
// folded page. Only the line colour varies; the sheet stays white.
void Page(QPainter& P, qreal S, const QColor& Line)
{
    QPainterPath path;
    path.moveTo(S * 0.2, S * 0.06);
    path.lineTo(S * 0.62, S * 0.06);
    path.lineTo(S * 0.82, S * 0.26);
    path.lineTo(S * 0.82, S * 0.94);
    path.lineTo(S * 0.2, S * 0.94);
    path.closeSubpath();
    P.setPen(QPen(Line, S / 16));
    P.setBrush(Qt::white);
    P.drawPath(path);
    for (qreal y : {0.4, 0.55, 0.7})
        P.drawLine(QPointF(S * 0.32, S * y), QPointF(S * 0.7, S * y));
}

// One colour gives both tones: darkened for the outline, lightened for the paper. The two flap
// lines start at the upper corners and meet at (0.5, 0.56), just below the middle of the body,
// which spans 0.22 to 0.8 in height.
void Envelope(QPainter& P, qreal S, const QColor& Color)
{
    const QRectF body(S * 0.06, S * 0.22, S * 0.88, S * 0.58);
    P.setPen(QPen(Color.darker(150), S / 16));
    P.setBrush(Color.lighter(180));
    P.drawRect(body);
    P.drawLine(body.topLeft(), QPointF(S * 0.5, S * 0.56));
    P.drawLine(body.topRight(), QPointF(S * 0.5, S * 0.56));
}

// The path points right around the origin, so the origin is first moved to the icon's centre.
// Angle is in degrees and turns clockwise, as y grows downwards: 90 points down, 180 left. Save
// and restore keep the turn from reaching whatever the caller draws next.
void Arrow(QPainter& P, qreal S, const QColor& Color, qreal Angle)
{
    P.save();
    P.translate(S / 2, S / 2);
    P.rotate(Angle);
    QPainterPath path;
    path.moveTo(S * 0.4, 0);
    path.lineTo(0, -S * 0.36);
    path.lineTo(0, -S * 0.14);
    path.lineTo(-S * 0.4, -S * 0.14);
    path.lineTo(-S * 0.4, S * 0.14);
    path.lineTo(0, S * 0.14);
    path.lineTo(0, S * 0.36);
    path.closeSubpath();
    P.setPen(QPen(Color.darker(150), S / 20));
    P.setBrush(Color);
    P.drawPath(path);
    P.restore();
}

void Folder(QPainter& P, qreal S, const QColor& Mark)
{
    P.setPen(QPen(QColor(160, 120, 20), S / 16));
    P.setBrush(QColor(240, 200, 80));
    QPainterPath path;
    path.moveTo(S * 0.06, S * 0.2);
    path.lineTo(S * 0.4, S * 0.2);
    path.lineTo(S * 0.48, S * 0.3);
    path.lineTo(S * 0.94, S * 0.3);
    path.lineTo(S * 0.94, S * 0.86);
    path.lineTo(S * 0.06, S * 0.86);
    path.closeSubpath();
    P.drawPath(path);
    // A default QColor is invalid and means a plain folder. A valid mark draws a horizontal bar,
    // and Green adds the upright stroke that turns the bar into a plus. The test is on the colour
    // value, so another shade of green would show only the bar.
    if (Mark.isValid()) {
        P.setPen(QPen(Mark, S / 8));
        P.drawLine(QPointF(S * 0.56, S * 0.58), QPointF(S * 0.84, S * 0.58));
        if (Mark == Green)
            P.drawLine(QPointF(S * 0.7, S * 0.44), QPointF(S * 0.7, S * 0.72));
    }
}

void Cross(QPainter& P, qreal S, const QColor& Color)
{
    P.setPen(QPen(Color, S / 7, Qt::SolidLine, Qt::RoundCap));
    P.drawLine(QPointF(S * 0.25, S * 0.25), QPointF(S * 0.75, S * 0.75));
    P.drawLine(QPointF(S * 0.75, S * 0.25), QPointF(S * 0.25, S * 0.75));
}

void Check(QPainter& P, qreal S)
{
    // A polyline is not filled, so the brush left by an earlier drawing does not matter here.
    P.setPen(QPen(Green, S / 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.drawPolyline(
        QPolygonF({QPointF(S * 0.18, S * 0.52), QPointF(S * 0.42, S * 0.76), QPointF(S * 0.84, S * 0.24)}));
}

void Calendar(QPainter& P, qreal S, const QColor& Head)
{
    P.setPen(QPen(Grey, S / 16));
    P.setBrush(Qt::white);
    P.drawRect(QRectF(S * 0.1, S * 0.16, S * 0.8, S * 0.74));
    P.setBrush(Head);
    // Painted after the white sheet with the same left edge, top and width, so the coloured head
    // covers the sheet's upper part.
    P.drawRect(QRectF(S * 0.1, S * 0.16, S * 0.8, S * 0.2));
    P.setPen(Qt::NoPen);
    P.setBrush(Grey);
    // Two rows of three day marks. The columns start at 0.2, 0.42 and 0.64, so the last one ends
    // at 0.76, inside the sheet's right edge at 0.9; the rows start at 0.48 and 0.68, below the
    // head, which ends at 0.36.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            P.drawRect(QRectF(S * (0.2 + 0.22 * c), S * (0.48 + 0.2 * r), S * 0.12, S * 0.1));
}

// Round chooses a disc, otherwise a square with rounded corners. Drawing text needs a
// QGuiApplication, so this painter cannot run before one exists.
void Letter(QPainter& P, qreal S, const QColor& Fill, const QString& Text, bool Round)
{
    P.setPen(QPen(Fill.darker(140), S / 16));
    P.setBrush(Fill);
    const QRectF box(S * 0.08, S * 0.08, S * 0.84, S * 0.84);
    if (Round)
        P.drawEllipse(box);
    else
        P.drawRoundedRect(box, S * 0.15, S * 0.15);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // Set in pixels, not points, so the letter follows the icon size and not the screen
    // resolution. The fraction is cut off: size 16 gives 9 and size 32 gives 19.
    font.setPixelSize(int(S * 0.62));
    P.setFont(font);
    P.setPen(Qt::white);
    P.drawText(box, Qt::AlignCenter, Text);
}

// The order makes the layers: the body, starting at 0.36, covers the lower end of the paper, which
// reaches 0.38, and the printed sheet then lies over the body.
void Printer(QPainter& P, qreal S)
{
    P.setPen(QPen(Grey.darker(130), S / 16));
    P.setBrush(Qt::white);
    P.drawRect(QRectF(S * 0.28, S * 0.08, S * 0.44, S * 0.3));
    P.setBrush(QColor(180, 180, 180));
    P.drawRoundedRect(QRectF(S * 0.08, S * 0.36, S * 0.84, S * 0.36), S * 0.08, S * 0.08);
    P.setBrush(Qt::white);
    P.drawRect(QRectF(S * 0.28, S * 0.6, S * 0.44, S * 0.32));
}

void Gear(QPainter& P, qreal S)
{
    P.save();
    P.translate(S / 2, S / 2);
    P.setPen(Qt::NoPen);
    P.setBrush(Grey);
    // Eight turns of 45 degrees make a full circle, so the axes are back in their first position
    // afterwards. Each tooth reaches inwards to 0.26, under the disc of radius 0.3, so no gap
    // shows between them.
    for (int i = 0; i < 8; ++i) {
        P.drawRect(QRectF(-S * 0.07, -S * 0.46, S * 0.14, S * 0.2));
        P.rotate(45);
    }
    P.drawEllipse(QPointF(0, 0), S * 0.3, S * 0.3);
    // The hub is painted white, not cut out, so it stays white on a coloured background.
    P.setBrush(Qt::white);
    P.drawEllipse(QPointF(0, 0), S * 0.12, S * 0.12);
    P.restore();
}

void Refresh(QPainter& P, qreal S)
{
    P.setPen(QPen(Green, S / 8, Qt::SolidLine, Qt::FlatCap));
    P.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // runs from 60 to 340 degrees and leaves an 80 degree gap at the right.
    P.drawArc(QRectF(S * 0.18, S * 0.18, S * 0.64, S * 0.64), 60 * 16, 280 * 16);
    P.setPen(Qt::NoPen);
    P.setBrush(Green);
    // The arrowhead covers the arc's start at 60 degrees, which lies near (0.66, 0.22), and points
    // right, so the circle reads as turning clockwise.
    P.drawPolygon(
        QPolygonF({QPointF(S * 0.56, S * 0.02), QPointF(S * 0.86, S * 0.2), QPointF(S * 0.56, S * 0.38)}));
}

void User(QPainter& P, qreal S, const QColor& Color)
{
    P.setPen(Qt::NoPen);
    P.setBrush(Color);
    P.drawEllipse(QRectF(S * 0.32, S * 0.08, S * 0.36, S * 0.36));
    // The shoulders start at 0.5 while the head ends at 0.44; the narrow gap keeps the two apart,
    // as both have the same colour and no outline.
    P.drawRoundedRect(QRectF(S * 0.14, S * 0.5, S * 0.72, S * 0.44), S * 0.2, S * 0.2);
}

void Paperclip(QPainter& P, qreal S)
{
    P.setPen(QPen(Grey, S / 12, Qt::SolidLine, Qt::RoundCap));
    P.setBrush(Qt::NoBrush);
    // The corner radius is half the width of 0.36, so both ends become half circles. Without the
    // empty brush the loop would be filled.
    P.drawRoundedRect(QRectF(S * 0.3, S * 0.08, S * 0.36, S * 0.84), S * 0.18, S * 0.18);
    P.drawLine(QPointF(S * 0.48, S * 0.3), QPointF(S * 0.48, S * 0.74));
}

void Chart(QPainter& P, qreal S)
{
    P.setPen(Qt::NoPen);
    const QColor colors[] = {LightBlue, Green, Gold};
    const qreal heights[] = {0.4, 0.7, 0.55};
    for (int i = 0; i < 3; ++i) {
        P.setBrush(colors[i]);
        // y grows downwards, so a bar's top is 0.9 minus its height: 0.4, 0.7 and 0.55 give tops
        // at 0.5, 0.2 and 0.35. All three bars stand on 0.9, just above the axis line at 0.92.
        P.drawRect(QRectF(S * (0.14 + 0.26 * i), S * (0.9 - heights[i]), S * 0.2, S * heights[i]));
    }
    P.setPen(QPen(Grey, S / 16));
    P.drawLine(QPointF(S * 0.08, S * 0.92), QPointF(S * 0.92, S * 0.92));
}

void Goblet(QPainter& P, qreal S, const QColor& Color)
{
    P.setPen(QPen(Color.darker(150), S / 16));
    P.setBrush(Color);
    QPainterPath cup;
    cup.moveTo(S * 0.2, S * 0.1);
    cup.lineTo(S * 0.8, S * 0.1);
    cup.quadTo(S * 0.8, S * 0.55, S * 0.5, S * 0.58);
    // This curve ends on the point where the cup began, so the outline is closed without
    // closeSubpath.
    cup.quadTo(S * 0.2, S * 0.55, S * 0.2, S * 0.1);
    P.drawPath(cup);
    P.drawRect(QRectF(S * 0.44, S * 0.58, S * 0.12, S * 0.22));
    P.drawRect(QRectF(S * 0.26, S * 0.8, S * 0.48, S * 0.1));
}

void Card(QPainter& P, qreal S)
{
    P.setPen(QPen(QColor(30, 110, 50), S / 16));
    P.setBrush(QColor(70, 160, 90));
    P.drawRect(QRectF(S * 0.06, S * 0.24, S * 0.88, S * 0.46));
    P.setBrush(Gold);
    // The contacts start at 0.7, the board's lower edge (0.24 + 0.46), and so hang below it. They
    // begin at 0.16, 0.34, 0.52 and 0.7 across.
    for (int i = 0; i < 4; ++i)
        P.drawRect(QRectF(S * (0.16 + 0.18 * i), S * 0.7, S * 0.1, S * 0.16));
}

void Glasses(QPainter& P, qreal S, bool Minus)
{
    P.setPen(QPen(QColor(40, 40, 40), S / 12));
    P.setBrush(QColor(200, 225, 245));
    P.drawEllipse(QRectF(S * 0.04, S * 0.36, S * 0.38, S * 0.34));
    P.drawEllipse(QRectF(S * 0.58, S * 0.36, S * 0.38, S * 0.34));
    // The bridge spans exactly the space between the lenses, from 0.42, where the left one ends,
    // to 0.58, where the right one begins.
    P.drawLine(QPointF(S * 0.42, S * 0.5), QPointF(S * 0.58, S * 0.5));
    // The minus stands above the lenses, whose upper edge is at 0.36, so it does not cover them.
    if (Minus) {
        P.setPen(QPen(Red, S / 8));
        P.drawLine(QPointF(S * 0.3, S * 0.16), QPointF(S * 0.7, S * 0.16));
    }
}

void MenuLines(QPainter& P, qreal S)
{
    // The round caps add half the pen width at each end, so the lines reach from about 0.09 to
    // 0.91, not just from 0.15 to 0.85.
    P.setPen(QPen(QColor(128, 128, 128), S / 8, Qt::SolidLine, Qt::RoundCap));
    for (qreal y : {0.25, 0.5, 0.75})
        P.drawLine(QPointF(S * 0.15, S * y), QPointF(S * 0.85, S * y));
}

// Must be drawn after the icon it marks, as its disc paints over the lower right quarter.
void Plus(QPainter& P, qreal S, const QColor& Color)
{
    // A small round badge at the lower right: "add" on top of another icon.
    P.setPen(Qt::NoPen);
    P.setBrush(Color);
    P.drawEllipse(QRectF(S * 0.5, S * 0.5, S * 0.48, S * 0.48));
    P.setPen(QPen(Qt::white, S / 10, Qt::SolidLine, Qt::FlatCap));
    // The disc's centre is 0.5 + 0.48 / 2 = 0.74; both strokes cross there and reach 0.14 to each
    // side.
    P.drawLine(QPointF(S * 0.74, S * 0.6), QPointF(S * 0.74, S * 0.88));
    P.drawLine(QPointF(S * 0.6, S * 0.74), QPointF(S * 0.88, S * 0.74));
}

void Door(QPainter& P, qreal S)
{
    P.setPen(QPen(Grey.darker(130), S / 16));
    P.setBrush(QColor(200, 160, 110));
    P.drawRect(QRectF(S * 0.12, S * 0.08, S * 0.44, S * 0.84));
    P.setPen(Qt::NoPen);
    P.setBrush(Grey.darker(130));
    P.drawEllipse(QPointF(S * 0.46, S * 0.52), S * 0.05, S * 0.05);
    // A smaller arrow leaving through the door.
    P.save();
    // Arrow centres itself in the square it is given, here one of side 0.56 whose corner is moved
    // to (0.42, 0.22). Its middle thus falls on (0.7, 0.5), and its tail starts at about 0.48,
    // still over the door, which ends at 0.56.
    P.translate(S * 0.42, S * 0.22);
    Arrow(P, S * 0.56, Red, 0);
    P.restore();
}

void Dart(QPainter& P, qreal S, const QColor& Color, qreal Angle)
{
    // A filled chevron, pointing right before the turn.
    P.save();
    // The turn goes around the icon's centre, so 90 gives the downward and -90 the upward form.
    P.translate(S / 2, S / 2);
    P.rotate(Angle);
    P.setPen(Qt::NoPen);
    P.setBrush(Color);
    P.drawPolygon(QPolygonF({QPointF(-S * 0.16, -S * 0.3), QPointF(S * 0.2, 0), QPointF(-S * 0.16, S * 0.3)}));
    P.restore();
}

const std::map<QString, TDraw>& Drawings()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Names are matched with their case: pdf and PDF need an entry each, though both
    // draw the same. A new icon needs only an entry here to be found by Draw, listed by Names and
    // written by WriteIconFiles.
    static const std::map<QString, TDraw> drawings = {
        {QStringLiteral("bullet_ball_red"), [](QPainter& P, qreal S) { Ball(P, S, Red); }},
        {QStringLiteral("bullet_ball_green"), [](QPainter& P, qreal S) { Ball(P, S, Green); }},
        {QStringLiteral("bullet_ball_grey"), [](QPainter& P, qreal S) { Ball(P, S, QColor(150, 150, 150)); }},
        {QStringLiteral("bullet_ball_yellow"), [](QPainter& P, qreal S) { Ball(P, S, QColor(235, 190, 30)); }},
        {QStringLiteral("bullet_square_glass_blue"),
         [](QPainter& P, qreal S) {
             P.setPen(QPen(Blue, S / 16));
             P.setBrush(LightBlue);
             P.drawRoundedRect(QRectF(S * 0.2, S * 0.2, S * 0.6, S * 0.6), S * 0.1, S * 0.1);
         }},
        {QStringLiteral("arrow_left_blue"), [](QPainter& P, qreal S) { Arrow(P, S, LightBlue, 180); }},
        {QStringLiteral("arrow_right_blue"), [](QPainter& P, qreal S) { Arrow(P, S, LightBlue, 0); }},
        {QStringLiteral("PfeilUntenBlau"), [](QPainter& P, qreal S) { Arrow(P, S, LightBlue, 90); }},
        {QStringLiteral("Arrow"), [](QPainter& P, qreal S) { Arrow(P, S, Grey, 0); }},
        {QStringLiteral("ArrowGreen"), [](QPainter& P, qreal S) { Arrow(P, S, Green, 0); }},
        {QStringLiteral("DartDown"), [](QPainter& P, qreal S) { Dart(P, S, Grey, 90); }},
        {QStringLiteral("DartUp"), [](QPainter& P, qreal S) { Dart(P, S, Grey, -90); }},
        {QStringLiteral("BlueDart"), [](QPainter& P, qreal S) { Dart(P, S, LightBlue, 0); }},
        {QStringLiteral("mail"), [](QPainter& P, qreal S) { Envelope(P, S, LightBlue); }},
        {QStringLiteral("mail_into"), [](QPainter& P, qreal S) { Envelope(P, S, Green); }},
        {QStringLiteral("mail_add"),
         [](QPainter& P, qreal S) {
             // The envelope comes first; in the other order it would cover part of the badge.
             Envelope(P, S, LightBlue);
             Plus(P, S, Green);
         }},
        {QStringLiteral("mail_out"), [](QPainter& P, qreal S) { Envelope(P, S, Gold); }},
        {QStringLiteral("mail_forward"), [](QPainter& P, qreal S) { Envelope(P, S, LightBlue.darker(120)); }},
        {QStringLiteral("mail_forward_all"), [](QPainter& P, qreal S) { Envelope(P, S, Blue); }},
        {QStringLiteral("mail_received"), [](QPainter& P, qreal S) { Envelope(P, S, Green.darker(120)); }},
        {QStringLiteral("mail_information"), [](QPainter& P, qreal S) { Envelope(P, S, QColor(120, 170, 230)); }},
        {QStringLiteral("mail_answhered"), [](QPainter& P, qreal S) { Envelope(P, S, QColor(150, 110, 200)); }},
        {QStringLiteral("server_mail"), [](QPainter& P, qreal S) { Envelope(P, S, Grey); }},
        {QStringLiteral("folder"), [](QPainter& P, qreal S) { Folder(P, S, QColor()); }},
        {QStringLiteral("folder_add"), [](QPainter& P, qreal S) { Folder(P, S, Green); }},
        {QStringLiteral("folder_delete"), [](QPainter& P, qreal S) { Folder(P, S, Red); }},
        {QStringLiteral("folder_edit"), [](QPainter& P, qreal S) { Folder(P, S, Blue); }},
        {QStringLiteral("cabinet_open"), [](QPainter& P, qreal S) { Folder(P, S, Grey); }},
        {QStringLiteral("DeleteMini"), [](QPainter& P, qreal S) { Cross(P, S, Red); }},
        {QStringLiteral("DeleteSilver"), [](QPainter& P, qreal S) { Cross(P, S, QColor(150, 150, 150)); }},
        {QStringLiteral("garbage"), [](QPainter& P, qreal S) { Cross(P, S, Grey); }},
        {QStringLiteral("sign_forbidden"),
         [](QPainter& P, qreal S) {
             P.setPen(QPen(Red, S / 8));
             P.setBrush(Qt::NoBrush);
             P.drawEllipse(QRectF(S * 0.14, S * 0.14, S * 0.72, S * 0.72));
             // Each end lies about 0.34 from the centre, within the ring's stroke, which covers
             // 0.30 to 0.42, so the bar joins the ring.
             P.drawLine(QPointF(S * 0.26, S * 0.74), QPointF(S * 0.74, S * 0.26));
         }},
        {QStringLiteral("check2"), [](QPainter& P, qreal S) { Check(P, S); }},
        {QStringLiteral("calender"), [](QPainter& P, qreal S) { Calendar(P, S, Red); }},
        {QStringLiteral("Kalender"), [](QPainter& P, qreal S) { Calendar(P, S, Red); }},
        {QStringLiteral("calendar"), [](QPainter& P, qreal S) { Calendar(P, S, LightBlue); }},
        {QStringLiteral("calendars"), [](QPainter& P, qreal S) { Calendar(P, S, Blue); }},
        {QStringLiteral("calendar_new"), [](QPainter& P, qreal S) { Calendar(P, S, Green); }},
        {QStringLiteral("heute"), [](QPainter& P, qreal S) { Calendar(P, S, Gold); }},
        {QStringLiteral("Geburtstag"), [](QPainter& P, qreal S) { Calendar(P, S, QColor(220, 90, 160)); }},
        {QStringLiteral("scroll2_edit"), [](QPainter& P, qreal S) { Page(P, S, Blue); }},
        {QStringLiteral("document_edit"), [](QPainter& P, qreal S) { Page(P, S, LightBlue); }},
        {QStringLiteral("Data"), [](QPainter& P, qreal S) { Page(P, S, Grey); }},
        {QStringLiteral("Copy"), [](QPainter& P, qreal S) { Page(P, S, Green); }},
        {QStringLiteral("spam"), [](QPainter& P, qreal S) { Page(P, S, Red); }},
        {QStringLiteral("printer"), [](QPainter& P, qreal S) { Printer(P, S); }},
        {QStringLiteral("gear"), [](QPainter& P, qreal S) { Gear(P, S); }},
        {QStringLiteral("Refresh"), [](QPainter& P, qreal S) { Refresh(P, S); }},
        {QStringLiteral("information"), [](QPainter& P, qreal S) { Letter(P, S, LightBlue, QStringLiteral("i"), true); }},
        {QStringLiteral("AusrufezeichenRot"), [](QPainter& P, qreal S) { Letter(P, S, Red, QStringLiteral("!"), true); }},
        {QStringLiteral("pdf"), [](QPainter& P, qreal S) { Letter(P, S, Red, QStringLiteral("P"), false); }},
        {QStringLiteral("PDF"), [](QPainter& P, qreal S) { Letter(P, S, Red, QStringLiteral("P"), false); }},
        {QStringLiteral("save"), [](QPainter& P, qreal S) { Letter(P, S, Blue, QStringLiteral("S"), false); }},
        {QStringLiteral("floppy_disks"), [](QPainter& P, qreal S) { Letter(P, S, Blue, QStringLiteral("S"), false); }},
        {QStringLiteral("VLine"),
         [](QPainter& P, qreal S) {
             P.setPen(QPen(QColor(192, 192, 192), S / 16));
             P.drawLine(QPointF(S / 2, S * 0.05), QPointF(S / 2, S * 0.95));
         }},
        {QStringLiteral("businesspeople2"), [](QPainter& P, qreal S) { User(P, S, Blue); }},
        {QStringLiteral("user"), [](QPainter& P, qreal S) { User(P, S, LightBlue); }},
        {QStringLiteral("user_add"),
         [](QPainter& P, qreal S) {
             // The figure comes first, so that the badge stays whole on top of its shoulder.
             User(P, S, LightBlue);
             Plus(P, S, Green);
         }},
        {QStringLiteral("exit"), [](QPainter& P, qreal S) { Door(P, S); }},
        {QStringLiteral("paperclip"), [](QPainter& P, qreal S) { Paperclip(P, S); }},
        {QStringLiteral("chart_column"), [](QPainter& P, qreal S) { Chart(P, S); }},
        {QStringLiteral("goblet_gold"), [](QPainter& P, qreal S) { Goblet(P, S, Gold); }},
        {QStringLiteral("goblet_silver"), [](QPainter& P, qreal S) { Goblet(P, S, QColor(180, 180, 190)); }},
        {QStringLiteral("pci_card"), [](QPainter& P, qreal S) { Card(P, S); }},
        {QStringLiteral("eyeglasses"), [](QPainter& P, qreal S) { Glasses(P, S, false); }},
        {QStringLiteral("eyeglasses-minus"), [](QPainter& P, qreal S) { Glasses(P, S, true); }},
        {QStringLiteral("Palme"), [](QPainter& P, qreal S) { Letter(P, S, Green, QStringLiteral("U"), true); }},
        {QStringLiteral("MainMenu"), [](QPainter& P, qreal S) { MenuLines(P, S); }},
        {QStringLiteral("Menu"), [](QPainter& P, qreal S) { MenuLines(P, S); }},
    };
    return drawings;
}

} // namespace

// The names come in the map's sorted order, capitals before small letters, not in the order
// written above. MakeIcons measures its success against the length of this list.
QStringList Names()
{
    QStringList names;
    for (const auto& [name, draw] : Drawings())
        names << name;
    return names;
}

QImage Draw(const QString& Name, int Size)
{
    QImage image(Size, Size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before painting; what a drawing leaves
    // untouched stays transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // An unknown name is no error: it gets a grey square with its first letter as a capital, so
    // "foo" shows F. An empty name gives the square without a letter.
    const auto found = Drawings().find(Name);
    if (found != Drawings().end())
        found->second(painter, qreal(Size));
    else
        Letter(painter, Size, Grey, Name.left(1).toUpper(), false);
    return image;
}

// Returns the number of files saved, or -1 when the folder cannot be made. An image that fails to
// save is left out of the count and the rest are still written, so the caller must compare the
// result with the size of Names.
int WriteIconFiles(const QString& Folder)
{
    const QString folder = Folder + QStringLiteral("/16x16");
    // mkpath creates missing parent folders too and succeeds when the folder already exists, so
    // repeated runs are fine.
    if (!QDir().mkpath(folder))
        return -1;
    int written = 0;
    for (const QString& name : Names())
        if (Draw(name).save(folder + QLatin1Char('/') + name + QStringLiteral(".png")))
            ++written;
    return written;
}

// Needs a running QGuiApplication, for the letter as well as for the pixmaps. States other than
// Red all give the yellow disc.
QIcon TrayIcon(TTrayState State)
{
    QIcon icon;
    // Both sizes are painted separately, so the larger one has a sharp letter and is not a
    // stretched copy of the smaller.
    for (int size : {16, 32}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        Letter(painter, size, State == TTrayState::Red ? Red : QColor(225, 170, 20), QStringLiteral("Q"),
               true);
        // The painter is closed before the image is turned into a pixmap, so the conversion sees
        // finished pixels.
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace DrawnIcons

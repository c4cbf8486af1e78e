// Draws menudesk's own icons into PNG files at the sizes the desktop shows them: the
// speed bar's buttons and the window icon (the same picture as data/menudesk.svg).
// The build embeds them in the host's resources (host/CMakeLists.txt), so that the
// desktop reads no icon theme and loads no SVG renderer to show them.
//
//   mkicons OUTPUT_DIR      writes NAME-SIZE.png for every icon and size

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

const QColor kInk(0x3b, 0x40, 0x48);
const QColor kPaper(0xfb, 0xfc, 0xfd);
const QColor kAccent(0x2f, 0x5d, 0x8a);

// Each drawing is on a 24 x 24 grid, scaled to the size.
using Drawing = std::function<void(QPainter&)>;

QPen ink(double width = 1.6) { return QPen(kInk, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void cut(QPainter& p)
{
    p.setPen(ink(1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(7, 17.5), 3, 3);
    p.drawEllipse(QPointF(17, 17.5), 3, 3);
    p.drawLine(QPointF(9, 15), QPointF(17, 3));
    p.drawLine(QPointF(15, 15), QPointF(7, 3));
}

void sheet(QPainter& p, const QRectF& r)
{
    p.setPen(ink());
    p.setBrush(kPaper);
    p.drawRoundedRect(r, 1.5, 1.5);
    p.setPen(ink(1.2));
    for (double y = r.top() + 4; y < r.bottom() - 2; y += 3)
        p.drawLine(QPointF(r.left() + 2.5, y), QPointF(r.right() - 2.5, y));
}

void copy(QPainter& p)
{
    sheet(p, QRectF(3, 3, 12, 14));
    sheet(p, QRectF(9, 7, 12, 14));
}

void paste(QPainter& p)
{
    p.setPen(ink());
    p.setBrush(QColor(0xd9, 0xc0, 0x8c));
    p.drawRoundedRect(QRectF(4, 4, 16, 18), 2, 2);
    sheet(p, QRectF(7, 8, 10, 12));
    p.setPen(ink());
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(8.5, 2, 7, 4), 1, 1);
}

void tile(QPainter& p)
{
    p.setPen(ink());
    p.setBrush(kPaper);
    for (double x : { 3.0, 13.0 })
        for (double y : { 3.0, 13.0 })
            p.drawRoundedRect(QRectF(x, y, 8, 8), 1, 1);
}

void frame(QPainter& p, const QRectF& r)
{
    p.setPen(ink());
    p.setBrush(kPaper);
    p.drawRoundedRect(r, 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRect(QRectF(r.left() + 0.8, r.top() + 0.8, r.width() - 1.6, 2.6));
}

void cascade(QPainter& p)
{
    frame(p, QRectF(2.5, 2.5, 13, 11));
    frame(p, QRectF(8.5, 9.5, 13, 11));
}

// data/menudesk.svg, drawn on its own 64 x 64 grid.
void menudesk(QPainter& p)
{
    p.scale(24.0 / 64, 24.0 / 64);
    p.setPen(Qt::NoPen);
    const auto rect = [&p](double x, double y, double w, double h, double r, const QColor& fill) {
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(x, y, w, h), r, r);
    };
    const QColor blue(0x2f, 0x5d, 0x8a), pale(0xee, 0xf3, 0xf8), white(Qt::white), yellow(0xff, 0xd3, 0x5c);
    rect(3, 5, 58, 54, 6, blue);
    rect(7, 15, 50, 40, 2, pale);
    rect(10, 8.5, 9, 3, 1, white);
    rect(22, 8.5, 9, 3, 1, yellow);
    rect(34, 8.5, 9, 3, 1, white);
    p.setPen(QPen(blue, 2));
    rect(20, 15, 26, 30, 2, white);
    p.setPen(Qt::NoPen);
    rect(24, 20, 18, 3, 1, blue);
    rect(22, 26, 22, 5, 0, yellow);
    rect(24, 27, 14, 3, 1, blue);
    rect(24, 35, 16, 3, 1, QColor(0x9f, 0xb4, 0xc8));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkicons OUTPUT_DIR\n");
        return 2;
    }
    // Shapes alone on images: no QGuiApplication, no platform plugin.
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(".")) {
        std::fprintf(stderr, "mkicons: cannot make %s\n", argv[1]);
        return 1;
    }
    const struct {
        const char* name;
        Drawing draw;
        std::initializer_list<int> sizes;
    } icons[] = {
        { "edit-cut", cut, { 16, 24, 32, 48 } },
        { "edit-copy", copy, { 16, 24, 32, 48 } },
        { "edit-paste", paste, { 16, 24, 32, 48 } },
        { "view-tile", tile, { 16, 24, 32, 48 } },
        { "view-cascade", cascade, { 16, 24, 32, 48 } },
        { "menudesk", menudesk, { 16, 24, 32, 48, 64, 128 } },
    };
    for (const auto& icon : icons) {
        for (int size : icon.sizes) {
            QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(size / 24.0, size / 24.0);
            icon.draw(painter);
            painter.end();
            const QString file = out.filePath(QString("%1-%2.png").arg(icon.name).arg(size));
            if (!image.save(file, "PNG")) {
                std::fprintf(stderr, "mkicons: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}

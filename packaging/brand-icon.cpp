// Writes the application icon, the brand mark of the window's sidebar (a
// blue gradient tile with sparkles), as an SVG and as a PNG of a given size,
// from one description of its shapes, so that the two never drift apart.
// Run at build time; not installed.
//
//   tessary-brand-icon OUT.svg OUT.png SIZE

#include <QColor>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Everything in a 256-unit square.
constexpr double kUnits = 256;
constexpr double kMargin = 8;
constexpr double kRadius = 68;  // the sidebar's 9 of 32, on the tile
const QColor kTop(0x4F, 0x8C, 0xFF);
const QColor kBottom(0x2F, 0x6B, 0xFF);

// A four-pointed sparkle: its points on the axes through the centre, its
// sides curving in towards the centre.
struct Sparkle {
    double x, y, r;
};
const std::vector<Sparkle> kSparkles = {{112, 144, 64}, {178, 82, 30}, {182, 184, 20}};

QPainterPath sparklePath(const Sparkle& s, double scale) {
    const double x = s.x * scale, y = s.y * scale, r = s.r * scale;
    QPainterPath p;
    p.moveTo(x, y - r);
    p.quadTo(x, y, x + r, y);
    p.quadTo(x, y, x, y + r);
    p.quadTo(x, y, x - r, y);
    p.quadTo(x, y, x, y - r);
    p.closeSubpath();
    return p;
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string svg() {
    std::string out =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
        "  <defs>\n"
        "    <linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
        "      <stop offset=\"0\" stop-color=\"" +
        kTop.name().toStdString() +
        "\"/>\n"
        "      <stop offset=\"1\" stop-color=\"" +
        kBottom.name().toStdString() +
        "\"/>\n"
        "    </linearGradient>\n"
        "  </defs>\n"
        "  <rect x=\"" +
        number(kMargin) + "\" y=\"" + number(kMargin) + "\" width=\"" + number(kUnits - 2 * kMargin) + "\" height=\"" +
        number(kUnits - 2 * kMargin) + "\" rx=\"" + number(kRadius) + "\" fill=\"url(#tile)\"/>\n";
    for (const Sparkle& s : kSparkles) {
        const double x = s.x, y = s.y, r = s.r;
        out += "  <path fill=\"#ffffff\" d=\"M" + number(x) + " " + number(y - r) + "Q" + number(x) + " " + number(y) +
               " " + number(x + r) + " " + number(y) + "Q" + number(x) + " " + number(y) + " " + number(x) + " " +
               number(y + r) + "Q" + number(x) + " " + number(y) + " " + number(x - r) + " " + number(y) + "Q" +
               number(x) + " " + number(y) + " " + number(x) + " " + number(y - r) + "Z\"/>\n";
    }
    out += "</svg>\n";
    return out;
}

QImage png(int size) {
    const double scale = size / kUnits;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(kMargin * scale, kMargin * scale, (kUnits - 2 * kMargin) * scale, (kUnits - 2 * kMargin) * scale);
    QLinearGradient gradient(tile.topLeft(), tile.bottomLeft());
    gradient.setColorAt(0, kTop);
    gradient.setColorAt(1, kBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(tile, kRadius * scale, kRadius * scale);
    p.setBrush(Qt::white);
    for (const Sparkle& s : kSparkles) p.drawPath(sparklePath(s, scale));
    p.end();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tessary-brand-icon OUT.svg OUT.png SIZE\n");
        return 2;
    }
    const int size = std::atoi(argv[3]);
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "tessary-brand-icon: SIZE must be 16 to 1024\n");
        return 2;
    }
    // Only shapes are drawn, into an image: no application object, no
    // platform plugin and no display are needed.
    QFile out(QString::fromLocal8Bit(argv[1]));
    const std::string text = svg();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        std::fprintf(stderr, "tessary-brand-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    out.close();
    if (!png(size).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "tessary-brand-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

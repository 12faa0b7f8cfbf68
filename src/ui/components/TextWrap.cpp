#include "ui/components/TextWrap.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <algorithm>
#include <string_view>
#include <vector>

#include "core/i18n/LineBreaks.h"
#include "core/i18n/LocalizationManager.h"
#include "ui/components/Paint.h"

namespace tessary::TextWrap {

namespace {

std::u16string_view unitsOf(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// A line's room on screen: the spaces and the separator it ends with are
// not drawn.
QString drawnPart(const QString& line) {
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace()) --end;
    return line.left(end);
}

// Where lines may end: the language's opportunities, except inside the path,
// where only the end of each "/" is one.
std::vector<LineBreaks::Opportunity> wrapPoints(const QString& text, std::optional<Span> path) {
    std::vector<LineBreaks::Opportunity> points =
        LineBreaks::opportunities(unitsOf(text), LocalizationManager::currentCode());
    if (!path || path->length <= 0) return points;
    const qsizetype first = std::clamp<qsizetype>(path->start, 0, text.size());
    const qsizetype last = std::clamp<qsizetype>(path->start + path->length, first, text.size());
    std::erase_if(points, [&](const LineBreaks::Opportunity& o) {
        const auto at = static_cast<qsizetype>(o.offset);
        return at > first && at < last;
    });
    for (qsizetype i = first; i + 1 < last; ++i) {
        if (text.at(i) == QLatin1Char('/')) points.push_back({static_cast<std::size_t>(i + 1), false});
    }
    std::sort(points.begin(), points.end(),
              [](const LineBreaks::Opportunity& a, const LineBreaks::Opportunity& b) { return a.offset < b.offset; });
    return points;
}

}  // namespace

std::optional<Span> spanOf(const QString& text, const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    const qsizetype at = text.lastIndexOf(path);
    if (at < 0) return std::nullopt;
    return Span{at, path.size()};
}

QStringList lines(const QString& text, const QFont& font, double width, std::optional<Span> path) {
    QStringList out;
    if (text.isEmpty()) return out;
    const QFontMetricsF m(font);
    const auto fits = [&](qsizetype from, qsizetype to) {
        return m.horizontalAdvance(drawnPart(text.mid(from, to - from))) <= width;
    };
    const std::vector<LineBreaks::Opportunity> points = wrapPoints(text, path);
    std::vector<std::size_t> characters;
    std::optional<std::vector<LineBreaks::Opportunity>> languagePoints;
    qsizetype start = 0;
    std::size_t next = 0;  // the first point after `start`
    while (start < text.size()) {
        while (next < points.size() && static_cast<qsizetype>(points[next].offset) <= start) ++next;
        // The line may run to the first mandatory end; of the points up to
        // there the last that fits is found by halving, since a longer line
        // is never narrower (a long Japanese sentence has a point between
        // every two characters).
        std::size_t last = next;
        while (last < points.size() && !points[last].mandatory) ++last;
        if (last == points.size()) --last;
        qsizetype end = -1;
        std::size_t low = next;
        std::size_t high = last + 1;
        while (next < points.size() && low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (fits(start, static_cast<qsizetype>(points[mid].offset))) {
                end = static_cast<qsizetype>(points[mid].offset);
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        const qsizetype pieceEnd = next < points.size() ? static_cast<qsizetype>(points[next].offset) : text.size();
        if (end < 0 && path) {
            // A path's folder or name wider than a line: within it the
            // language's own points (a space, after a hyphen) come before a
            // cut between any two characters.
            if (!languagePoints)
                languagePoints = LineBreaks::opportunities(unitsOf(text), LocalizationManager::currentCode());
            for (const LineBreaks::Opportunity& o : *languagePoints) {
                const auto at = static_cast<qsizetype>(o.offset);
                if (at <= start) continue;
                if (at >= pieceEnd || !fits(start, at)) break;
                end = at;
            }
        }
        if (end < 0) {
            // Even the first piece is wider than a line: it is cut after as
            // many whole characters as fit, at least one, and never before a
            // character that may not start a line.
            if (characters.empty()) characters = LineBreaks::cutPoints(unitsOf(text));
            for (const std::size_t c : characters) {
                const auto at = static_cast<qsizetype>(c);
                if (at <= start) continue;
                if (at > pieceEnd || (end > start && !fits(start, at))) break;
                end = at;
            }
            if (end <= start) end = pieceEnd;
        }
        out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

QStringList pathLines(const QString& path, const QFont& font, double width) {
    return lines(path, font, width, Span{0, path.size()});
}

QStringList fitted(const QString& text, const QFont& font, double width, int maxLines, std::optional<Span> path) {
    QStringList all = lines(text, font, width, path);
    if (maxLines <= 0 || all.size() <= maxLines) return all;
    const QFontMetricsF m(font);
    const Span cut = path && path->length > 0 ? *path : Span{0, text.size()};
    const QString before = text.left(cut.start);
    const QString middle = text.mid(cut.start, cut.length);
    const QString after = text.mid(cut.start + cut.length);
    // The widest middle that still leaves the text within its lines, found
    // by halving: each try is a full wrap of a short text.
    const auto tried = [&](double room) {
        const QString shortened = m.elidedText(middle, Qt::ElideMiddle, room);
        const QString whole = before + shortened + after;
        return lines(whole, font, width,
                     path ? std::optional<Span>(Span{before.size(), shortened.size()}) : std::nullopt);
    };
    double low = 0;
    double high = m.horizontalAdvance(middle);
    QStringList best = tried(low);
    if (best.size() > maxLines) {
        // Even without its middle the text is too long: the last kept line
        // takes what remains, cut at its end.
        QString rest = best.mid(maxLines - 1).join(QString());
        best = best.mid(0, maxLines - 1);
        best << m.elidedText(rest, Qt::ElideRight, width);
        return best;
    }
    while (high - low > 1) {
        const double mid = (low + high) / 2;
        QStringList attempt = tried(mid);
        if (attempt.size() <= maxLines) {
            low = mid;
            best = std::move(attempt);
        } else {
            high = mid;
        }
    }
    return best;
}

double widest(const QStringList& lines, const QFont& font) {
    const QFontMetricsF m(font);
    double out = 0;
    for (const QString& line : lines) out = std::max(out, m.horizontalAdvance(drawnPart(line)));
    return out;
}

double lineStep(const QStringList& lines, const QFont& font) {
    double step = QFontMetricsF(font).lineSpacing();
    for (const QString& line : lines) step = std::max(step, Paint::lineHeight(line, font));
    return step;
}

void draw(QPainter& p, const QRectF& rect, const QStringList& lines, Qt::Alignment alignment) {
    const double step = lineStep(lines, p.font());
    double top = rect.top();
    for (const QString& line : lines) {
        p.drawText(QRectF(rect.left(), top, rect.width(), step),
                   (alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, drawnPart(line));
        top += step;
    }
}

}  // namespace tessary::TextWrap

#pragma once

#include <QFont>
#include <QPaintEngine>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <vector>

#include "PaintRecording.h"

namespace tessary::test {

// The texts a painter draws, where and in which font: what a reader sees
// line by line, without comparing pixels.
struct DrawnText {
    QPointF at;  // the baseline's start in device coordinates
    QString text;
    QFont font;
    double width = 0;
};

class TextRecordingEngine final : public QPaintEngine {
public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        texts.push_back({transform_.map(p), item.text(), item.font(), item.width()});
    }

    std::vector<DrawnText> texts;

private:
    QTransform transform_;
};

using TextRecordingDevice = EngineDevice<TextRecordingEngine>;

// One drawn line: the pieces on one baseline (a line in two scripts is drawn
// in two fonts), left to right.
struct DrawnLine {
    double baseline = 0;
    double left = 0;
    QString text;
};

// The lines of the texts drawn in fonts other than `except` (the symbol
// font), top to bottom.
inline std::vector<DrawnLine> drawnLines(std::vector<DrawnText> texts, const QString& except = {}) {
    std::erase_if(texts, [&](const DrawnText& t) { return !except.isEmpty() && t.font.family() == except; });
    std::sort(texts.begin(), texts.end(), [](const DrawnText& a, const DrawnText& b) {
        return std::abs(a.at.y() - b.at.y()) > 1 ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
    });
    std::vector<DrawnLine> out;
    for (const auto& t : texts) {
        if (out.empty() || std::abs(out.back().baseline - t.at.y()) > 1) {
            out.push_back({t.at.y(), t.at.x(), {}});
        }
        out.back().text += t.text;
    }
    return out;
}

}  // namespace tessary::test

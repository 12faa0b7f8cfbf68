#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <vector>

namespace tessary::test {

// Notes what a painter draws on it: the copies of pixmaps (where, from
// which part, with smoothing or not) and how many other drawings (paths,
// polygons, images, text, clips), each of which the raster engine would
// work out span by span on the main thread.
struct Recording {
    struct Copy {
        QRectF target;
        QRectF source;
        bool smooth = false;
        QPixmap pixmap;
    };
    std::vector<Copy> copies;
    int others = 0;
    int images = 0;  // pictures drawn directly (scaled, converted)
};

class RecordingEngine final : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & QPaintEngine::DirtyHints) smooth_ = state.renderHints() & QPainter::SmoothPixmapTransform;
        if (state.state() & (QPaintEngine::DirtyClipPath | QPaintEngine::DirtyClipRegion) &&
            state.clipOperation() != Qt::NoClip)
            ++recorded.others;
    }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
        recorded.copies.push_back({r, sr, smooth_, pm});
    }
    void drawPath(const QPainterPath&) override { ++recorded.others; }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++recorded.others; }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
        ++recorded.others;
    }
    void drawTextItem(const QPointF&, const QTextItem&) override { ++recorded.others; }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { ++recorded.others; }

    Recording recorded;

private:
    bool smooth_ = false;
};

// A device of the usual resolution painted through `Engine`.
template <class Engine>
class EngineDevice final : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable Engine engine;

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
            case PdmHeight:
                return 2000;
            case PdmWidthMM:
            case PdmHeightMM:
                return 500;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmNumColors:
                return 0;
            case PdmDepth:
                return 32;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }
};

using RecordingDevice = EngineDevice<RecordingEngine>;

}  // namespace tessary::test

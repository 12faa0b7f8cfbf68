#include "ui/folder/FolderWarmup.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <array>

#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary::FolderWarmup {
namespace {

namespace T = Theme::Typography;

// The symbols' sizes on the scanning and results screens: buttons, marks,
// the cards' badges and placeholders, the scanning screen's icon.
constexpr std::array<double, 10> kSymbolSizes{9, 10, 12, 14, 15, 16, 18, 22, 34, 42};

std::size_t done = 0;
// The view whose idle turns run the warm-up; a warm-up cut short by its
// going resumes with the next view.
QPointer<QObject> runner;

// Drawing loads the font and puts the glyphs of the sample into the
// raster engine's cache, which measuring alone would not.
void draw(const QFont& font) {
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    p.drawText(QPointF(0, 6), QStringLiteral("0123456789 .,:()%/-\u00B7 abcdefghijklmnopqrstuvwxyz "
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
}

// Steps run while the turn has used less than this; one step takes from
// well under a millisecond to a few (the first font sets up the font
// configuration).
constexpr qint64 kTurnBudgetNs = 3'000'000;

void next(QObject* owner, std::size_t step) {
    const std::size_t count = stepCount();
    if (step >= count) return;
    QTimer::singleShot(0, owner, [owner, step, count] {
        QElapsedTimer turn;
        turn.start();
        std::size_t at = step;
        while (at < count && turn.nsecsElapsed() < kTurnBudgetNs) runStep(at++);
        next(owner, at);
    });
}

}  // namespace

std::vector<QFont> fonts() {
    return {T::system(18, QFont::Bold),
            T::system(12.5),
            T::system(13, QFont::DemiBold),
            T::system(13),
            T::monospacedDigits(T::system(11.5)),
            T::bodyStrong(),
            T::body(),
            T::system(19, QFont::Bold),
            T::system(11.5, QFont::DemiBold),
            T::monospacedDigits(T::system(22, QFont::Black)),
            T::path(),
            T::secondary(),
            T::secondaryStrong(),
            T::caption(),
            T::system(15, QFont::Bold),
            T::system(12),
            T::system(11, QFont::Medium),
            T::monospacedDigits(T::system(10.5)),
            T::system(10.5),
            T::system(10.5, QFont::Bold)};
}

std::size_t stepCount() { return fonts().size() + kSymbolSizes.size() + 1; }

void runStep(std::size_t step) {
    const auto list = fonts();
    if (step < list.size()) {
        draw(list[step]);
    } else if (step < list.size() + kSymbolSizes.size()) {
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        Paint::symbol(p, QRectF(0, 0, 8, 8), "folder", kSymbolSizes[step - list.size()], Theme::ink());
    } else {
        // The number formats' locale data loads on the first use.
        (void)LNumber(1234);
        (void)formatBytes(1'500'000);
    }
    ++done;
}

void start(QObject* owner) {
    if (done >= stepCount() || runner) return;
    runner = owner;
    next(owner, done);
}

std::size_t stepsDone() { return done; }

}  // namespace tessary::FolderWarmup

#include "ui/theme/Typography.h"

#include <QFontDatabase>
#include <cmath>

namespace tessary::Theme::Typography {

QFont system(double pointSize, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPixelSize(static_cast<int>(std::lround(pointSize)));
    f.setWeight(weight);
    return f;
}

QFont monospacedDigits(QFont font) {
    // The interface fonts Debian ships (DejaVu, Noto) draw every digit at one
    // width already, and Qt 6.4 has no switch for the OpenType feature; the
    // call marks the places that rely on it.
    return font;
}

namespace {

QFont monospaced(double pointSize) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(static_cast<int>(std::lround(pointSize)));
    return f;
}

}  // namespace

#define TESSARY_TYPE(name, expr)     \
    const QFont& name() {            \
        static const QFont f = expr; \
        return f;                    \
    }

TESSARY_TYPE(pageTitle, system(22, QFont::DemiBold))
TESSARY_TYPE(sectionTitle, system(16, QFont::DemiBold))
TESSARY_TYPE(body, system(14))
TESSARY_TYPE(bodyStrong, system(14, QFont::DemiBold))
TESSARY_TYPE(secondary, system(13))
TESSARY_TYPE(secondaryStrong, system(13, QFont::DemiBold))
TESSARY_TYPE(caption, system(12))
TESSARY_TYPE(captionStrong, system(12, QFont::DemiBold))
TESSARY_TYPE(path, monospaced(12))
TESSARY_TYPE(value, system(18, QFont::DemiBold))
TESSARY_TYPE(metric, system(28, QFont::DemiBold))

#undef TESSARY_TYPE

}  // namespace tessary::Theme::Typography

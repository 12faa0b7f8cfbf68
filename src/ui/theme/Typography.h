#pragma once

#include <QFont>

namespace tessary::Theme {

// The type scale. Sizes are the design's points, set as pixel sizes so that a
// layout measured in points keeps its proportions on any screen; the family
// is the platform's interface font (monospaced for paths).
namespace Typography {

const QFont& pageTitle();
const QFont& sectionTitle();
const QFont& body();
const QFont& bodyStrong();
const QFont& secondary();
const QFont& secondaryStrong();
const QFont& caption();
const QFont& captionStrong();
const QFont& path();
const QFont& value();
const QFont& metric();

// A one-off font of the interface family, for the few texts the design sizes
// outside the scale (the home screen's greeting and hero figures).
QFont system(double pointSize, QFont::Weight weight = QFont::Normal);

// The same font with digits of equal width (for sizes that change in place).
QFont monospacedDigits(QFont font);

}  // namespace Typography
}  // namespace tessary::Theme

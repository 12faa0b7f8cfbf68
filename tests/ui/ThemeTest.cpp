#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRawFont>
#include <string>

#include "UiTestSupport.h"
#include "core/model/CleanupOutcomeState.h"
#include "core/model/GroupKind.h"
#include "core/model/ModelEnum.h"
#include "core/model/NavSection.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Paint.h"
#include "ui/components/RowButton.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace ThemeTest {

TEST(Theme, HexColoursIgnoreTheHighByteAndKeepTheirOpacity) {
    const QColor c = colorFromHex(0x2F6BFF);  // any value, not a token
    EXPECT_DOUBLE_EQ(c.redF(), static_cast<float>(47.0 / 255.0));
    EXPECT_DOUBLE_EQ(c.greenF(), static_cast<float>(107.0 / 255.0));
    EXPECT_DOUBLE_EQ(c.blueF(), 1.0);
    EXPECT_EQ(colorFromHex(0xAB2F6BFF), c);
    EXPECT_NEAR(colorFromHex(0x000000, 0.22).alphaF(), 0.22, 1e-4);
    EXPECT_EQ(Theme::colorCount(), 48);
    // Two tokens share a value and stay two tokens.
    EXPECT_EQ(Theme::sidebarBg(), Theme::surface());
    EXPECT_EQ(Theme::canvas().name(), "#fcfcfc");
}

// The string tables' Japanese, Korean and Chinese texts have a font that
// draws them (the setup script installs one), not empty boxes.
TEST(Fonts, EveryLanguageOfTheTablesHasAFontForItsScript) {
    test::uiApplication();
    const struct {
        QFontDatabase::WritingSystem system;
        const char16_t* sample;
    } scripts[] = {{QFontDatabase::Japanese, u"\u30B4\u30DF\u7BB1"},
                   {QFontDatabase::Korean, u"\uD734\uC9C0\uD1B5"},
                   {QFontDatabase::SimplifiedChinese, u"\u5E9F\u7EB8\u7BD3"},
                   {QFontDatabase::TraditionalChinese, u"\u5783\u573E\u6876"}};
    for (const auto& s : scripts) {
        const QStringList families = QFontDatabase::families(s.system);
        ASSERT_FALSE(families.isEmpty()) << QFontDatabase::writingSystemName(s.system).toStdString();
        // The interface font, with fallback, draws every sample character.
        const QFontMetrics metrics(QFont(families.front()));
        for (const QChar c : QString::fromUtf16(s.sample)) EXPECT_TRUE(metrics.inFont(c));
    }
}

// Every symbol a model value or a screen names is in the table, and the
// installed icon font draws it.
TEST(Symbols, EveryNamedSymbolHasAGlyphInTheInstalledFont) {
    test::uiApplication();
    std::vector<std::string> names;
    for (const auto s : allCases<NavSection>()) names.emplace_back(icon(s));
    for (const auto k : allCases<GroupKind>()) names.emplace_back(icon(k));
    for (const auto s : {CleanupOutcomeState::success, CleanupOutcomeState::partial, CleanupOutcomeState::failed,
                         CleanupOutcomeState::empty}) {
        names.emplace_back(icon(s));
    }
    for (const char* n : {"app.badge",
                          "folder",
                          "video",
                          "arrow.up.right",
                          "chevron.right",
                          "clock.arrow.circlepath",
                          "checkmark",
                          "minus",
                          "checklist",
                          "arrow.left",
                          "arrow.right",
                          "lock.shield",
                          "bolt.fill",
                          "wand.and.stars",
                          "sparkle.magnifyingglass",
                          "photo",
                          "arrow.down.circle",
                          "checkmark.shield",
                          "internaldrive",
                          "gearshape"}) {
        names.emplace_back(n);
    }
    for (const auto& n : names) EXPECT_TRUE(Symbols::glyph(n).has_value()) << n;

    if (!Symbols::fontLoaded()) GTEST_SKIP() << "icon font not installed";
    const QRawFont raw(QString::fromStdString(Symbols::defaultFontFile().string()), 24);
    ASSERT_TRUE(raw.isValid());
    for (const auto& e : Symbols::table()) {
        EXPECT_TRUE(raw.supportsCharacter(static_cast<uint>(e.glyph))) << e.name;
    }
}

// Body, hint and status text reach WCAG AA (4.5:1) on every ground it is
// drawn on.
TEST(Theme, EveryTextColourIsReadableOnItsBackground) {
    EXPECT_NEAR(Theme::contrastRatio(Theme::white(), Theme::black()), 21.0, 1e-6);
    EXPECT_NEAR(Theme::contrastRatio(Theme::ink(), Theme::ink()), 1.0, 1e-9);
    for (const auto& pair : Theme::textPairings()) {
        EXPECT_GE(Theme::contrastRatio(pair.foreground, pair.fill), 4.5) << pair.text << " on " << pair.background;
    }
    // A fill colour named for a status is written in its darker shade.
    EXPECT_GE(Theme::contrastRatio(Theme::textColor(ThemeColor::green), Theme::greenBg()), 4.5);
    EXPECT_GE(Theme::contrastRatio(Theme::textColor(ThemeColor::amber), Theme::amberBg()), 4.5);
}

// A card's shadow stays inside the room the card leaves for it and fades out
// without a hard edge.
TEST(Paint, ShadowsFadeSoftlyWithinTheirMargins) {
    test::uiApplication();
    const double blur = 12, dy = 6;
    const QMargins room = Paint::shadowMargins(blur, dy);
    const QRect card(room.left(), room.top(), 200, 100);
    QImage canvas(card.width() + room.left() + room.right() + 20, card.height() + room.top() + room.bottom() + 20,
                  QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        Paint::shadow(p, QRectF(card), 18, Theme::black(0.5), blur, dy);
    }
    const QRect allowed = card.marginsAdded(room);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (!allowed.contains(x, y)) {
                ASSERT_EQ(qAlpha(canvas.pixel(x, y)), 0) << x << "," << y;
            }
        }
    }
    // Down the middle below the card: falling, in small steps.
    int previous = 256;
    const int x = card.center().x();
    for (int y = card.bottom() - 4; y <= allowed.bottom(); ++y) {
        const int a = qAlpha(canvas.pixel(x, y));
        EXPECT_LE(a, previous) << y;
        if (previous != 256) {
            EXPECT_LE(previous - a, 20) << y;
        }
        previous = a;
    }
    EXPECT_GT(qAlpha(canvas.pixel(x, card.bottom() + 2)), 0);
}

// The colour of the pixel, among those the text drew, closest to `want`:
// with antialiasing only the glyphs' cores reach the full colour.
int distanceToNearest(const QImage& image, const QRect& area, const QColor& want) {
    int best = 1 << 30;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d =
                std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) + std::abs(c.blue() - want.blue());
            best = std::min(best, d);
        }
    }
    return best;
}

// A status label inside a clickable row draws in its own colour, not in the
// button-text grey the row would hand it.
TEST(RowText, StatusLabelsInsideAButtonKeepTheirColour) {
    test::uiApplication();
    for (const QColor& status : {Theme::amberDark(), Theme::greenDark(), Theme::red()}) {
        RowButton row(Theme::white());
        auto* line = new QHBoxLayout(&row);
        auto* label = Paint::label(QStringLiteral("Needs administrator ██"), Theme::Typography::bodyStrong(), status,
                                   false, &row);
        line->addWidget(label);
        row.sealChildren();
        row.resize(320, 40);
        const QImage image = row.grab().toImage();
        const int d = distanceToNearest(image, label->geometry(), status);
        EXPECT_LE(d, 12) << status.name().toStdString();
        EXPECT_GT(distanceToNearest(image, label->geometry(), Theme::navText()), 40) << status.name().toStdString();
    }
}

// Rows of an image that hold dark ink.
int inkRows(const QImage& image) {
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x) {
            const QRgb px = image.pixel(x, y);
            ink = qAlpha(px) > 128 && qGray(px) < 140;
        }
        rows += ink ? 1 : 0;
    }
    return rows;
}

// Characters the interface font lacks are drawn with a fallback font whose
// line is taller; a one-line label keeps every row of the ink, so that an
// underscore in a name does not read as a space.
TEST(ElidedLabelText, ANameInAFallbackFontKeepsAllItsInk) {
    test::uiApplication();
    const QFont font = Theme::Typography::system(11.5);
    for (const QString& name : {QStringLiteral("DSC_0007.JPG"), QString::fromUtf8("\u5B8C\u4E86: DSC_0007.JPG"),
                                QString::fromUtf8("\u5199\u771F_01.JPG")}) {
        ElidedLabel label(name, font, Qt::black);
        label.resize(400, label.height());
        QImage shown(label.size(), QImage::Format_ARGB32);
        shown.fill(Qt::white);
        label.render(&shown);
        QImage free(400, 80, QImage::Format_ARGB32);
        free.fill(Qt::white);
        {
            QPainter p(&free);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(QRectF(0, 0, 400, 80), Qt::AlignLeft | Qt::AlignVCenter, name);
        }
        EXPECT_EQ(inkRows(shown), inkRows(free)) << name.toStdString();
    }
}

}  // namespace ThemeTest
}  // namespace tessary

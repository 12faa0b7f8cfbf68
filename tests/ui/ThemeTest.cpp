#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QRawFont>
#include <string>

#include "UiTestSupport.h"
#include "core/model/CleanupOutcomeState.h"
#include "core/model/GroupKind.h"
#include "core/model/ModelEnum.h"
#include "core/model/NavSection.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

namespace tessary {
namespace ThemeTest {

TEST(Theme, HexColoursIgnoreTheHighByteAndKeepTheirOpacity) {
    const QColor c = colorFromHex(0x2F6BFF);
    EXPECT_DOUBLE_EQ(c.redF(), static_cast<float>(47.0 / 255.0));
    EXPECT_DOUBLE_EQ(c.greenF(), static_cast<float>(107.0 / 255.0));
    EXPECT_DOUBLE_EQ(c.blueF(), 1.0);
    EXPECT_EQ(colorFromHex(0xAB2F6BFF), c);
    EXPECT_NEAR(colorFromHex(0x000000, 0.22).alphaF(), 0.22, 1e-4);
    EXPECT_EQ(Theme::colorCount(), 47);
    // Two tokens share a value and stay two tokens.
    EXPECT_EQ(Theme::sidebarBg(), Theme::surface());
    EXPECT_EQ(Theme::canvas().name(), "#fcfcfc");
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

}  // namespace
}  // namespace tessary

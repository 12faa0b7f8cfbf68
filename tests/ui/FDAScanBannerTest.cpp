/*
 * Checks the banner about refused disk access, first as a pure choice of mode from three flags,
 * then as a widget over the fixture's state. Both widget tests call blockThree() before building a
 * banner, so a blocked state is already there. One then returns to the application with access
 * granted, the other dismisses the banner and rebuilds the state.
 */
#include <gtest/gtest.h>

#include "DiskUiFixture.h"
#include "ui/disk/FDAScanBanner.h"

namespace tessary {
namespace FDAScanBannerTest {

using Mode = FDAScanBanner::Mode;

// With all three flags set the mode is granted; clear justGranted alone and the dismissal hides
// the blocked banner.
TEST(FDAScanBannerMode, GrantedWinsAndADismissedBlockedBannerStaysAway) {
    const struct {
        bool justGranted, hasBlocked, dismissed;
        Mode mode;
    } cases[] = {
        {true, false, false, Mode::granted}, {true, true, true, Mode::granted}, {true, false, true, Mode::granted},
        {false, true, false, Mode::blocked}, {false, true, true, Mode::none},   {false, false, false, Mode::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FDAScanBanner::modeFor(c.justGranted, c.hasBlocked, c.dismissed), c.mode)
            << c.justGranted << c.hasBlocked << c.dismissed;
    }
}

class FDAScanBannerTest : public test::DiskUiFixture {
protected:
    // Three of the protected locations exist and access is refused.
    void blockThree() {
        for (const char* p : {"Library/Containers", "Library/Application Support/MobileSync/Backup", "Library/Mail"}) {
            std::filesystem::create_directories(env.home / p);
        }
        granted = false;
        // Reads the field at each call, so a test changes the answer by assigning granted, without
        // installing a new checker.
        state->fda().engines.fdaChecker = [this] { return granted; };
        state->fda().recheckFDABlocked();
    }
    bool granted = true;
};

TEST_F(FDAScanBannerTest, NamesTheBlockedTargetsInOrderAndTurnsGrantedOnReturn) {
    blockThree();
    FDAScanBanner banner(state->fda(), state->scan());
    ASSERT_EQ(banner.mode(), Mode::blocked);
    const std::string sep = L("common.listSeparator");
    const std::string names =
        L("uninstall.kind.containers") + sep + L("fda.target.deviceBackups") + sep + L("fda.target.mailAttachments");
    EXPECT_EQ(banner.messageText(), QString::fromStdString(L("fda.blocked.message", names)));
    ASSERT_NE(banner.dismissButton(), nullptr);

    // Coming back from the settings with access granted turns the banner.
    granted = true;
    // Access is already granted here, yet leaving the application must not turn the banner; only
    // becoming active does.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(banner.mode(), Mode::blocked);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(banner.mode(), Mode::granted);
    EXPECT_EQ(banner.dismissButton(), nullptr);
    EXPECT_TRUE(state->fda().fdaJustGranted());
}

TEST_F(FDAScanBannerTest, DismissalLastsAcrossARestart) {
    blockThree();
    {
        FDAScanBanner banner(state->fda(), state->scan());
        QTest::mouseClick(banner.dismissButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(banner.mode(), Mode::none);
        EXPECT_TRUE(banner.isHidden());
    }
    // A new run over the same settings, access still missing.
    state.reset();
    state = makeState();
    state->fda().engines.fdaChecker = [] { return false; };
    state->fda().recheckFDABlocked();
    // Guards the last check: with nothing blocked the mode would be none anyway, proving nothing
    // about the dismissal.
    ASSERT_FALSE(state->fda().fdaBlocked().empty());
    FDAScanBanner banner(state->fda(), state->scan());
    EXPECT_EQ(banner.mode(), Mode::none);
}

}  // namespace FDAScanBannerTest
}  // namespace tessary

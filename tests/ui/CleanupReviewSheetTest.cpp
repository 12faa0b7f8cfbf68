/*
 * Drives the sheet that lists what a cleanup will touch and asks for a yes. Confirming takes both
 * a review with items and permission from the host, given to the constructor and changed later
 * through setCanConfirm; going back needs neither. The tests press real buttons and keys and count
 * the cancelled and confirmed signals. Those counts add up over a test, so each expected number
 * includes what came before.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "UiTestSupport.h"
#include "core/i18n/Localization.h"
#include "ui/components/CleanupReviewSheet.h"
#include "ui/components/SecondaryButton.h"

namespace tessary {
namespace CleanupReviewSheetTest {

// The sizes add up to 3,000,000 bytes, shown as "3 MB". The two items use different methods.
CleanupReview twoItems() {
    return CleanupReview({{"/home/ann/a.bin", 1'000'000, "cleanup.method.permanent"},
                          {"/home/ann/b", 2'000'000, "cleanup.method.trash"}});
}

// Qt widgets can only be built once the application object exists, so each test makes sure of it
// first.
class CleanupReviewSheetTest : public ::testing::Test {
protected:
    void SetUp() override { test::uiApplication(); }
};

TEST_F(CleanupReviewSheetTest, AnEmptyReviewCanNeverBeConfirmed) {
    CleanupReviewSheet sheet(CleanupReview{}, "impact", "Delete", PrimaryButton::Tint::red, true);
    sheet.show();
    EXPECT_EQ(sheet.size(), QSize(680, 580));
    EXPECT_EQ(sheet.countText(), QString::fromStdString(LP("home.stat.itemsCount", 0)));
    EXPECT_EQ(sheet.totalText(), "0 KB");
    EXPECT_EQ(sheet.totalLabelText(), test::text("confirm.size"));
    EXPECT_EQ(sheet.rowCount(), 0);
    // The constructor was told that confirming is allowed, yet without items the button stays off.
    // The changed notice stays hidden because the host has not withdrawn its permission.
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    EXPECT_FALSE(sheet.changedNoticeShown());
    QSignalSpy confirmed(&sheet, &CleanupReviewSheet::confirmed);
    QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
    EXPECT_EQ(confirmed.count(), 0);
}

TEST_F(CleanupReviewSheetTest, TotalsCountAndTheChangedNotice) {
    CleanupReviewSheet sheet(twoItems(), "impact", "Delete", PrimaryButton::Tint::red, true);
    sheet.show();
    EXPECT_EQ(sheet.rowCount(), 2);
    EXPECT_EQ(sheet.countText(), QString::fromStdString(LP("home.stat.itemsCount", 2)));
    EXPECT_EQ(sheet.totalText(), "3 MB");
    EXPECT_TRUE(sheet.confirmButton()->isEnabled());
    EXPECT_FALSE(sheet.changedNoticeShown());
    EXPECT_FALSE(sheet.videoQualityLineShown());

    // The items are still there; it is the host's refusal that turns the button off and brings up
    // the notice.
    sheet.setCanConfirm(false);
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    EXPECT_TRUE(sheet.changedNoticeShown());

    // Savings given: they replace the sum, even when zero.
    auto review = twoItems();
    // Zero is a given value, not a missing one: the total reads "0 KB" instead of the 3 MB sum,
    // and its label changes to match.
    review.estimatedSavings = 0;
    review.videoQuality = VideoQuality::sd540;
    CleanupReviewSheet estimated(review, "impact", "Compress", PrimaryButton::Tint::purple, true);
    EXPECT_EQ(estimated.totalText(), "0 KB");
    EXPECT_EQ(estimated.totalLabelText(), test::text("review.estimated"));
    EXPECT_TRUE(estimated.videoQualityLineShown());
    EXPECT_EQ(PrimaryButton::fill(PrimaryButton::Tint::purple), PrimaryButton::fill(PrimaryButton::Tint::blue));
}

TEST_F(CleanupReviewSheetTest, BackAndEscapeCancelConfirmConfirms) {
    CleanupReviewSheet sheet(twoItems(), "impact", "Delete", PrimaryButton::Tint::red, false);
    sheet.show();
    sheet.activateWindow();
    QSignalSpy cancelled(&sheet, &CleanupReviewSheet::cancelled);
    QSignalSpy confirmed(&sheet, &CleanupReviewSheet::confirmed);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);  // still works while confirming is not allowed
    QTest::mouseClick(sheet.backButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled.count(), 2);
    // The sheet was opened with confirming not allowed, so this click must send nothing.
    QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
    EXPECT_EQ(confirmed.count(), 0);
    sheet.setCanConfirm(true);
    // A click in the padding at the button's edge counts.
    QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton, {}, QPoint(4, sheet.confirmButton()->height() / 2));
    // Just the last click counts; the one on the disabled button left no signal behind.
    EXPECT_EQ(confirmed.count(), 1);
    EXPECT_EQ(cancelled.count(), 2);
}

// Hosted as the screens host it, in a dialog of its own: Return and Enter
// with the focus anywhere but on the confirm button never delete or
// uninstall; Escape still closes.
TEST_F(CleanupReviewSheetTest, EnterNeverConfirmsAndEscapeCloses) {
    QDialog dialog;
    auto* column = new QVBoxLayout(&dialog);
    // Adding the sheet to the layout hands it to the dialog, which deletes it.
    auto* sheet = new CleanupReviewSheet(twoItems(), "impact", "Delete", PrimaryButton::Tint::red, true);
    column->addWidget(sheet);
    QSignalSpy cancelled(sheet, &CleanupReviewSheet::cancelled);
    QSignalSpy confirmed(sheet, &CleanupReviewSheet::confirmed);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ASSERT_TRUE(sheet->confirmButton()->isEnabled());
    // The sheet opens with the focus on the way back, so Enter goes back.
    ASSERT_TRUE(sheet->backButton()->hasFocus());
    QTest::keyClick(sheet->backButton(), Qt::Key_Return);
    EXPECT_EQ(cancelled.count(), 1);
    // With the focus on no button, Enter does nothing at all.
    sheet->backButton()->clearFocus();
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Sent to the dialog, as if no button had taken the key. Both keys are tried with and
        // without the keypad modifier, four presses in all.
        QTest::keyClick(&dialog, key);
        QTest::keyClick(&dialog, key, Qt::KeypadModifier);
    }
    EXPECT_EQ(confirmed.count(), 0);
    EXPECT_EQ(cancelled.count(), 1);
    // The dialog must not take Enter as accepting it either, which would close it.
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 2);
    EXPECT_EQ(confirmed.count(), 0);
}

}  // namespace CleanupReviewSheetTest
}  // namespace tessary

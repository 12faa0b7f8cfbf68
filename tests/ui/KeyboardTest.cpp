#include "ui/components/Keyboard.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "UiTestSupport.h"
#include "ui/components/BackButton.h"
#include "ui/components/LinkButton.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/RowButton.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SegmentedControl.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace KeyboardTest {

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { test::uiApplication(); }

    // Shows a top-level widget and waits until it has the keyboard.
    static void activate(QWidget& w) {
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
};

int ringPixels(QWidget* w) {
    const QImage image = w->grab().toImage();
    int hits = 0;
    const QColor want = Theme::focusRing();
    // The ring runs along the edges: count ring-coloured pixels on the
    // middle of the top and left edges.
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < 4; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) + std::abs(c.blue() - want.blue()) <
                60) {
                ++hits;
            }
        }
    }
    return hits;
}

TEST_F(KeyboardTest, TabDrawsTheThemesFocusRingAndAClickDoesNot) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* first = new SecondaryButton(std::nullopt, QStringLiteral("First"), 40);
    auto* second = new SecondaryButton(std::nullopt, QStringLiteral("Second"), 40);
    column->addWidget(first);
    column->addWidget(second);
    window.resize(300, 140);
    activate(window);
    EXPECT_EQ(ringPixels(second), 0);

    QTest::keyClick(&window, Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused == first || focused == second);
    EXPECT_EQ(Keyboard::ringTarget(), focused);
    EXPECT_GT(ringPixels(focused), 20);
    QTest::keyClick(&window, Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    EXPECT_NE(next, focused);
    EXPECT_EQ(Keyboard::ringTarget(), next);
    EXPECT_EQ(ringPixels(focused), 0);  // the ring moved with the focus

    // A click never leaves a ring behind.
    QTest::mouseClick(first, Qt::LeftButton);
    next->clearFocus();
    EXPECT_EQ(Keyboard::ringTarget(), nullptr);
}

// On a button filled with the ring's own blue the ring must still show: the
// focused button's pixels differ clearly from the unfocused ones along its
// edge, read from the screen.
TEST_F(KeyboardTest, TheRingShowsOnAFilledPrimaryButton) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new SecondaryButton(std::nullopt, QStringLiteral("Before"), 40);
    auto* primary = new PrimaryButton(std::nullopt, QStringLiteral("Clean Up"), 44);
    column->addWidget(before);
    column->addWidget(primary);
    window.resize(300, 140);
    activate(window);
    ASSERT_TRUE(test::giveFocus(before, Qt::OtherFocusReason));
    const QImage plain = primary->grab().toImage();
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), primary);
    ASSERT_EQ(Keyboard::ringTarget(), primary);
    const QImage ringed = primary->grab().toImage();
    ASSERT_EQ(plain.size(), ringed.size());
    // Along the middle half of the top edge, inside the fill: some pixel
    // turns light where the fill was blue.
    int changed = 0;
    for (int x = plain.width() / 4; x < plain.width() * 3 / 4; ++x) {
        for (int y = 2; y < 6; ++y) {
            const QColor a = plain.pixelColor(x, y);
            const QColor b = ringed.pixelColor(x, y);
            if (b.lightness() - a.lightness() > 60) ++changed;
        }
    }
    EXPECT_GT(changed, plain.width() / 4);
}

// A text link or a symbol with its title is as tall as its words: the ring,
// drawn inside the control, must go around them and leave every letter as it
// was.
TEST_F(KeyboardTest, TheRingAroundATextControlLeavesItsLettersAlone) {
    const std::function<QAbstractButton*()> makers[] = {
        [] {
            return new LinkButton(QStringLiteral("View all"), Theme::Typography::captionStrong(), Theme::blueDeep(),
                                  "chevron.right");
        },
        [] {
            return new SymbolTextButton("folder", QStringLiteral("Show in file manager"),
                                        Theme::Typography::captionStrong(), Theme::blueDeep());
        },
    };
    for (const auto& make : makers) {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* before = new SecondaryButton(std::nullopt, QStringLiteral("Before"), 40);
        QAbstractButton* control = make();
        column->addWidget(before);
        column->addWidget(control, 0, Qt::AlignLeft);
        window.resize(300, 140);
        activate(window);
        ASSERT_TRUE(test::giveFocus(before, Qt::OtherFocusReason));
        const QImage plain = control->grab().toImage();
        QTest::keyClick(&window, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), control);
        ASSERT_EQ(Keyboard::ringTarget(), control);
        const QImage ringed = control->grab().toImage();
        ASSERT_EQ(plain.size(), ringed.size());
        const QColor background = plain.pixelColor(0, 0);
        int ink = 0;
        int covered = 0;
        for (int x = 0; x < plain.width(); ++x) {
            for (int y = 0; y < plain.height(); ++y) {
                const QColor a = plain.pixelColor(x, y);
                if (std::abs(a.lightness() - background.lightness()) < 40) continue;
                ++ink;
                if (a != ringed.pixelColor(x, y)) ++covered;
            }
        }
        EXPECT_GT(ink, 20) << control->text().toStdString();
        EXPECT_EQ(covered, 0) << control->text().toStdString();
    }
}

// A segmented control outlines itself as the window's ring would: not when
// a click brought the focus, but when the keyboard did.
TEST_F(KeyboardTest, ASegmentedControlShowsItsRingOnlyForKeyboardFocus) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* tabs = new SegmentedControl({QStringLiteral("One"), QStringLiteral("Two")});
    auto* after = new SecondaryButton(std::nullopt, QStringLiteral("After"), 40);
    column->addWidget(tabs);
    column->addWidget(after);
    window.resize(300, 140);
    activate(window);
    after->setFocus(Qt::OtherFocusReason);
    tabs->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(tabs->hasFocus());
    EXPECT_EQ(ringPixels(tabs), 0);
    after->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&window, Qt::Key_Backtab);
    ASSERT_TRUE(tabs->hasFocus());
    EXPECT_GT(ringPixels(tabs), 20);
}

// The back button of a tool's screen (folder cleanup, crop, repair) leads
// back on Escape as every other screen's way back does, wherever the focus is.
TEST_F(KeyboardTest, EscapePressesAScreensBackButton) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* back = new BackButton;
    auto* other = new SecondaryButton(std::nullopt, QStringLiteral("Choose Folder"), 40);
    column->addWidget(back);
    column->addWidget(other);
    QSignalSpy backs(back, &QAbstractButton::clicked);
    QSignalSpy others(other, &QAbstractButton::clicked);
    window.resize(300, 140);
    activate(window);
    other->setFocus(Qt::TabFocusReason);
    QTest::keyClick(other, Qt::Key_Escape);
    EXPECT_EQ(backs.count(), 1);
    EXPECT_EQ(others.count(), 0);
    // A hidden screen's back button is not the way back.
    back->hide();
    QTest::keyClick(other, Qt::Key_Escape);
    EXPECT_EQ(backs.count(), 1);
}

TEST_F(KeyboardTest, EscapePressesTheVisibleBackActionAndEnterTheSheetsDefault) {
    QDialog sheet;
    auto* column = new QVBoxLayout(&sheet);
    auto* field = new QLineEdit;
    auto* hiddenBack = new SecondaryButton(std::nullopt, QStringLiteral("Hidden back"), 40);
    auto* back = new SecondaryButton(std::nullopt, QStringLiteral("Back"), 40);
    auto* confirm = new PrimaryButton(std::nullopt, QStringLiteral("Confirm"), 40);
    for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(hiddenBack), static_cast<QWidget*>(back),
                       static_cast<QWidget*>(confirm)}) {
        column->addWidget(w);
    }
    hiddenBack->hide();
    Keyboard::setEscapeAction(hiddenBack);
    Keyboard::setEscapeAction(back);
    Keyboard::setDefaultAction(confirm);
    QSignalSpy backs(back, &QAbstractButton::clicked);
    QSignalSpy hiddenBacks(hiddenBack, &QAbstractButton::clicked);
    QSignalSpy confirms(confirm, &QAbstractButton::clicked);
    QSignalSpy rejected(&sheet, &QDialog::rejected);
    activate(sheet);

    // Enter in a text field belongs to the field.
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(confirms.count(), 0);
    field->clearFocus();
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(confirms.count(), 1);
    // A disabled default is not pressed.
    confirm->setEnabled(false);
    QTest::keyClick(&sheet, Qt::Key_Enter);
    EXPECT_EQ(confirms.count(), 1);

    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(backs.count(), 1);
    EXPECT_EQ(hiddenBacks.count(), 0);
    EXPECT_EQ(rejected.count(), 0);  // the back action, not the dialog's own close
    // Without a back action the dialog closes as dialogs do.
    back->hide();
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
}

TEST_F(KeyboardTest, ArrowKeysMoveBetweenTheRowsOfAColumnAndEnterOrSpacePressesOne) {
    QWidget window;
    auto* lists = new QHBoxLayout(&window);
    auto* column = new QVBoxLayout;
    auto* other = new QVBoxLayout;
    lists->addLayout(column);
    lists->addLayout(other);
    std::vector<RowButton*> rows;
    for (int i = 0; i < 3; ++i) {
        auto* row = new RowButton;
        row->setFixedHeight(30);
        column->addWidget(row);
        rows.push_back(row);
    }
    auto* side = new RowButton;  // another column: never reached by Up or Down
    side->setFixedHeight(30);
    other->addWidget(side);
    QSignalSpy pressed(rows[1], &QAbstractButton::clicked);
    window.resize(400, 200);
    activate(window);

    ASSERT_TRUE(test::giveFocus(rows[0]));
    QTest::keyClick(rows[0], Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), rows[1]);
    EXPECT_EQ(Keyboard::ringTarget(), rows[1]);
    QTest::keyClick(rows[1], Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), rows[2]);
    QTest::keyClick(rows[2], Qt::Key_Down);  // the last row stays
    EXPECT_EQ(QApplication::focusWidget(), rows[2]);
    QTest::keyClick(rows[2], Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), rows[1]);
    QTest::keyClick(rows[1], Qt::Key_Return);
    QTest::keyClick(rows[1], Qt::Key_Space);
    EXPECT_EQ(pressed.count(), 2);
}

// Whatever has the focus, Enter presses only what the drawn focus shows: a
// sheet's default button never takes Enter from a focused control (a button
// or any other), a control a click focused first shows its ring on Enter and
// is pressed only by the next, and the default answers only while nothing
// has the focus.
TEST_F(KeyboardTest, EnterPressesOnlyTheControlTheDrawnFocusShows) {
    QDialog sheet;
    auto* column = new QVBoxLayout(&sheet);
    auto* other = new SecondaryButton(std::nullopt, QStringLiteral("Show in file manager"), 40);
    auto* box = new QCheckBox(QStringLiteral("Remember"));
    auto* tabs = new SegmentedControl({QStringLiteral("One"), QStringLiteral("Two")});
    auto* confirm = new PrimaryButton(std::nullopt, QStringLiteral("Done"), 40);
    column->addWidget(other);
    column->addWidget(box);
    column->addWidget(tabs);
    column->addWidget(confirm);
    Keyboard::setDefaultAction(confirm);
    QSignalSpy others(other, &QAbstractButton::clicked);
    QSignalSpy boxes(box, &QAbstractButton::clicked);
    QSignalSpy confirms(confirm, &QAbstractButton::clicked);
    QSignalSpy rejected(&sheet, &QDialog::rejected);
    activate(sheet);

    struct Case {
        const char* name;
        std::function<void()> focus;  // where the focus goes, and how
        QWidget* pressed;             // what one Enter presses; none: nothing
        bool drawn;                   // the focus is drawn before Enter
    };
    const Case cases[] = {
        {"button by keyboard", [&] { other->setFocus(Qt::TabFocusReason); }, other, true},
        {"button by the program", [&] { other->setFocus(Qt::OtherFocusReason); }, other, true},
        // The click pressed the box itself: Enter first shows where the
        // focus is, and presses nothing.
        {"check box by a click", [&] { QTest::mouseClick(box, Qt::LeftButton); }, nullptr, false},
        {"check box, drawn after that Enter", [] {}, box, true},
        {"another control", [&] { tabs->setFocus(Qt::TabFocusReason); }, nullptr, false},
        {"nothing", [&] { QApplication::focusWidget()->clearFocus(); }, confirm, false},
    };
    for (const Case& c : cases) {
        c.focus();
        others.clear();
        boxes.clear();
        confirms.clear();
        QWidget* focus = QApplication::focusWidget();
        if (c.drawn) {
            EXPECT_EQ(Keyboard::ringTarget(), focus) << c.name;
        } else if (focus != nullptr && focus != tabs) {
            EXPECT_EQ(Keyboard::ringTarget(), nullptr) << c.name;
        }
        QTest::keyClick(focus ? focus : static_cast<QWidget*>(&sheet), Qt::Key_Return);
        EXPECT_EQ(others.count(), c.pressed == other ? 1 : 0) << c.name;
        EXPECT_EQ(boxes.count(), c.pressed == box ? 1 : 0) << c.name;
        EXPECT_EQ(confirms.count(), c.pressed == confirm ? 1 : 0) << c.name;
        EXPECT_EQ(rejected.count(), 0) << c.name;
        EXPECT_TRUE(sheet.isVisible()) << c.name;
    }
}

// The window active again (after the file manager, a menu or another
// window) shows its focus where it is: an Enter pressed then acts on a
// control the user can see.
TEST_F(KeyboardTest, TheFocusIsDrawnAgainWhenTheWindowIsActiveAgain) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* first = new SecondaryButton(std::nullopt, QStringLiteral("First"), 40);
    auto* second = new SecondaryButton(std::nullopt, QStringLiteral("Second"), 40);
    column->addWidget(first);
    column->addWidget(second);
    window.resize(300, 140);
    activate(window);
    second->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(Keyboard::ringTarget(), second);
    QWidget elsewhere;
    elsewhere.resize(100, 100);
    activate(elsewhere);
    activate(window);
    ASSERT_EQ(QApplication::focusWidget(), second);
    EXPECT_EQ(Keyboard::ringTarget(), second);
    EXPECT_GT(ringPixels(second), 20);
}

// A screen shown fresh, while the focus went with the screen it replaced,
// puts its primary control under the focus, drawn; focus the user put on a
// control still shown stays where it is.
TEST_F(KeyboardTest, AScreenShownFreshFocusesItsPrimaryControlUnlessTheUserPutTheFocusElsewhere) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* sidebar = new SecondaryButton(std::nullopt, QStringLiteral("Sidebar"), 40);
    column->addWidget(sidebar);
    auto* old = new QWidget;
    auto* oldColumn = new QVBoxLayout(old);
    auto* oldButton = new SecondaryButton(std::nullopt, QStringLiteral("Continue"), 40);
    oldColumn->addWidget(oldButton);
    column->addWidget(old);
    window.resize(300, 240);
    activate(window);
    oldButton->setFocus(Qt::TabFocusReason);

    const auto freshScreen = [&](SecondaryButton*& primary) {
        auto* screen = new QWidget;
        auto* screenColumn = new QVBoxLayout(screen);
        auto* reveal = new SecondaryButton(std::nullopt, QStringLiteral("Show in file manager"), 40);
        primary = new SecondaryButton(std::nullopt, QStringLiteral("Back"), 40);
        Keyboard::setPrimaryControl(primary);
        screenColumn->addWidget(reveal);
        screenColumn->addWidget(primary);
        column->addWidget(screen);
        return screen;
    };
    // The old screen goes as the screens discard theirs, focus and all.
    oldButton->clearFocus();
    old->hide();
    old->deleteLater();
    SecondaryButton* primary = nullptr;
    QWidget* screen = freshScreen(primary);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == primary; }));
    EXPECT_EQ(Keyboard::ringTarget(), primary);

    // The user tabbed to the sidebar: the next screen leaves the focus there.
    sidebar->setFocus(Qt::BacktabFocusReason);
    screen->hide();
    SecondaryButton* next = nullptr;
    freshScreen(next);
    QTest::qWait(50);
    EXPECT_EQ(QApplication::focusWidget(), sidebar);
}

}  // namespace KeyboardTest
}  // namespace tessary

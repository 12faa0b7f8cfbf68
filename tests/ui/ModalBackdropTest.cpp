#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QThreadPool>
#include <functional>
#include <memory>

#include "DiskUiFixture.h"
#include "app/crop/VideoCropSession.h"
#include "support/FakeMediaPlayer.h"
#include "ui/components/ModalBackdrop.h"
#include "ui/crop/VideoCropEditor.h"
#include "ui/disk/CleanHistorySheet.h"
#include "ui/disk/HomeView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/ShellStates.h"
#include "ui/shell/SidebarView.h"
#include "ui/video/VideoOriginalsReview.h"
#include "ui/video/VideoToolParts.h"

namespace tessary {
namespace ModalBackdropTest {

namespace fs = std::filesystem;
using test::processEventsUntil;

// The main window on its home screen, shown.
class ModalBackdropTest : public test::DiskUiFixture {
protected:
    void SetUp() override {
        DiskUiFixture::SetUp();
        state->navigation().selectNav(NavSection::home);
        shell = std::make_unique<ShellStates>(*state, *history, *settings);
        localization = std::make_unique<LocalizationManager>(std::make_shared<MemorySettings>(),
                                                             [] { return std::vector<std::string>{"en"}; });
        window = std::make_unique<MainWindow>(*shell, *localization);
        window->show();
        settleHistory();
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pool.waitForDone();
        DiskUiFixture::TearDown();
    }

    // The history sheet as the home page's recent cleanups open it.
    QDialog* openHistory() {
        auto* home = qobject_cast<HomeView*>(window->detail());
        if (home == nullptr) return nullptr;
        emit home->historyRequested(QString());
        return qobject_cast<QDialog*>(window->openSheet());
    }

    // The crop editor over an analysed video, presented by the open screen
    // as the crop tools present it.
    VideoCropEditor* openCropEditor(QWidget* over) {
        auto session = std::make_unique<VideoCropSession>(
            pool, "/videos/clip.mp4", VideoCropAnalysis{{1920, 1080}, 4, std::nullopt, std::nullopt, false},
            VideoCropInsets{}, VideoCropSession::Engines{});
        auto* editor = new VideoCropEditor(
            std::move(session), [](const VideoCropInsets&) {},
            [](const fs::path&) -> std::unique_ptr<MediaPlayer> {
                return std::make_unique<test::FakeMediaPlayer>(4.0);
            },
            [](const fs::path&) {}, over);
        editor->setAttribute(Qt::WA_DeleteOnClose);
        editor->open();
        return editor;
    }

    QDialog* openCompare(QWidget* over) {
        return VideoToolParts::openCompare(over, env.home / "clip.mp4", env.home / "clip-cropped.mp4", "After");
    }

    ModalBackdrop* layer() const { return ModalBackdrop::of(window.get()); }

    // Whether the layer is what lies on top at the middle of `part`.
    bool covered(const QWidget* part) const {
        const QPoint middle = part->mapTo(window.get(), part->rect().center());
        return layer() != nullptr && layer()->isVisible() && window->childAt(middle) == layer();
    }

    // The window's picture at the middle of the sidebar and of the screen.
    std::pair<QColor, QColor> picture() const {
        const QImage image = window->grab().toImage();
        const auto at = [&](const QWidget* part) {
            return image.pixelColor(part->mapTo(window.get(), part->rect().center()) * image.devicePixelRatio());
        };
        return {at(window->sidebar()), at(window->detail())};
    }

    QThreadPool pool;
    std::unique_ptr<ShellStates> shell;
    std::unique_ptr<LocalizationManager> localization;
    std::unique_ptr<MainWindow> window;
};

// `colour` under the layer's shade.
QColor shaded(const QColor& colour) {
    const QColor shade = ModalBackdrop::color();
    const double a = shade.alphaF();
    return QColor::fromRgbF(colour.redF() * (1 - a) + shade.redF() * a, colour.greenF() * (1 - a) + shade.greenF() * a,
                            colour.blueF() * (1 - a) + shade.blueF() * a);
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

// The history sheet, the crop editor and the compare sheet each shade the
// whole window, sidebar and screen alike, while they are up, whichever way
// they are then closed; the window looks as before once they are gone.
TEST_F(ModalBackdropTest, EachPanelDimsTheWholeWindowUntilItIsClosed) {
    struct Case {
        const char* name;
        std::function<QDialog*()> open;
        std::function<QWidget*(QDialog*)> closeButton;
    };
    const std::vector<Case> cases{
        {"history", [&] { return openHistory(); },
         [](QDialog* d) -> QWidget* {
             auto* sheet = d->findChild<CleanHistorySheet*>();
             return sheet ? sheet->closeButton() : nullptr;
         }},
        {"crop editor", [&] { return openCropEditor(window->detail()); },
         [](QDialog* d) -> QWidget* { return static_cast<VideoCropEditor*>(d)->closeButton(); }},
        {"compare", [&] { return openCompare(window->detail()); },
         [](QDialog* d) -> QWidget* { return static_cast<VideoCompareSheet*>(d)->closeButton(); }},
    };
    const auto [sidebarBefore, screenBefore] = picture();
    ASSERT_FALSE(near(sidebarBefore, shaded(sidebarBefore)));
    for (const auto& c : cases) {
        for (const bool byEscape : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (byEscape ? " closed by Escape" : " closed by its button"));
            QPointer<QDialog> panel = c.open();
            ASSERT_NE(panel, nullptr);
            ASSERT_TRUE(panel->isVisible());
            ASSERT_NE(layer(), nullptr);
            EXPECT_TRUE(layer()->isVisible());
            EXPECT_EQ(layer()->geometry(), window->rect());
            EXPECT_TRUE(covered(window->sidebar()));
            EXPECT_TRUE(covered(window->detail()));
            const auto [sidebar, screen] = picture();
            EXPECT_TRUE(near(sidebar, shaded(sidebarBefore))) << sidebar.name().toStdString();
            EXPECT_TRUE(near(screen, shaded(screenBefore))) << screen.name().toStdString();
            // The layer follows the window's size while it is up.
            window->resize(MainWindow::kIdealSize + QSize(60, 40));
            EXPECT_EQ(layer()->geometry(), window->rect());
            window->resize(MainWindow::kIdealSize);

            if (byEscape) {
                QTest::keyClick(panel, Qt::Key_Escape);
            } else {
                QWidget* close = c.closeButton(panel);
                ASSERT_NE(close, nullptr);
                QTest::mouseClick(close, Qt::LeftButton);
            }
            ASSERT_TRUE(processEventsUntil([&] { return !panel || !panel->isVisible(); }));
            EXPECT_FALSE(layer()->isVisible());
            EXPECT_FALSE(covered(window->sidebar()));
            EXPECT_EQ(picture(), std::pair(sidebarBefore, screenBefore));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// Panels opened in turn or one over another share the window's one layer,
// which stays until the last of them goes, closed or destroyed; an alert
// that outlives a change of language keeps the layer over the screens built
// anew.
TEST_F(ModalBackdropTest, PanelsInTurnOrStackedShareOneLayerThatGoesWithTheLast) {
    QPointer<QDialog> first = openHistory();
    ASSERT_NE(first, nullptr);
    QPointer<QDialog> second = openHistory();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(!first || !first->isVisible());
    ASSERT_EQ(window->findChildren<ModalBackdrop*>().size(), 1);
    EXPECT_TRUE(covered(window->detail()));
    second->reject();
    EXPECT_FALSE(layer()->isVisible());

    // The compare sheet the crop editor opens over itself.
    QPointer<QDialog> editor = openCropEditor(window->detail());
    QPointer<QDialog> compare = openCompare(editor);
    ASSERT_TRUE(compare->isVisible());
    compare->reject();
    ASSERT_TRUE(processEventsUntil([&] { return !compare; }));
    EXPECT_TRUE(covered(window->sidebar()));
    editor->reject();
    EXPECT_FALSE(layer()->isVisible());
    EXPECT_EQ(window->findChildren<ModalBackdrop*>().size(), 1);

    // A panel that goes with the screen that presented it takes the layer
    // with it.
    editor = openCropEditor(window->detail());
    ASSERT_TRUE(covered(window->sidebar()));
    window->rebuild();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(editor, nullptr);
    EXPECT_FALSE(layer()->isVisible());

    state->navigation().engines.finderURLIsReachable = [](const fs::path&) { return false; };
    state->navigation().revealInFinder({env.home / "gone"});
    ASSERT_TRUE(processEventsUntil([&] { return window->finderAlert() && window->finderAlert()->isVisible(); }));
    EXPECT_TRUE(covered(window->sidebar()));
    const SidebarView* before = window->sidebar();
    window->rebuild();
    ASSERT_NE(window->sidebar(), before);
    ASSERT_TRUE(processEventsUntil([&] { return window->sidebar()->isVisible() && window->detail()->isVisible(); }));
    EXPECT_TRUE(covered(window->sidebar()));
    EXPECT_TRUE(covered(window->detail()));
    window->finderAlert()->reject();
    EXPECT_FALSE(layer()->isVisible());
}

}  // namespace ModalBackdropTest
}  // namespace tessary

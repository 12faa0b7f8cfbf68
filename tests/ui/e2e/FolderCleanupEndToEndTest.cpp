// The folder cleanup in a real window on a display, over the real engines:
// a generated folder is picked, scanned, its findings chosen on the results
// screen and cleaned. Duplicate copies end in the freedesktop Trash, the
// compressible video is replaced by its smaller copy once that copy passed
// its checks (the original in the Trash), and the files the scan had no
// business with keep their bytes and times.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "UiTestSupport.h"
#include "app/AppContext.h"
#include "app/folder/FolderCleanState.h"
#include "core/support/Settings.h"
#include "platform/image/ImageCodec.h"
#include "support/TempDir.h"
#include "support/media/TestMedia.h"
#include "ui/components/PrimaryButton.h"
#include "ui/folder/FolderCleanView.h"
#include "ui/folder/FolderDoneView.h"
#include "ui/folder/FolderGroupList.h"
#include "ui/folder/FolderResultSections.h"
#include "ui/folder/FolderResultsView.h"

namespace tessary {
namespace FolderCleanupEndToEndTest {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& condition, int seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > seconds * 1000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

void writePhoto(const fs::path& file, std::uint8_t shade, int width = 320, int height = 240) {
    Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3)};
    for (std::size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = std::uint8_t(shade + (i / 3 % 97));
    const auto jpeg = ImageCodec::encodeJpeg(image, 90);
    ASSERT_TRUE(jpeg.has_value());
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << *jpeg;
}

struct Stamp {
    std::string bytes;
    std::int64_t mtime = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stamp(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return {test::readFile(file), std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::vector<std::string> trashed(const fs::path& dataHome) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dataHome / "Trash/files", ec)) names.push_back(e.path().filename());
    std::ranges::sort(names);
    return names;
}

TEST(FolderCleanupEndToEnd, PickScanSelectAndClean) {
    test::uiApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on a display (xvfb-run)";
    test::TempDir tmp;
    const fs::path dataHome = std::getenv("XDG_DATA_HOME");
    const fs::path folder = tmp / "home/Pictures/Trip";
    writePhoto(folder / "beach.jpg", 40);
    fs::create_directories(folder / "copies");
    fs::copy_file(folder / "beach.jpg", folder / "copies/beach.jpg");
    writePhoto(folder / "forest.jpg", 150);
    fs::copy_file(folder / "forest.jpg", folder / "forest copy.jpg");
    writePhoto(folder / "unique.jpg", 90, 200, 300);
    std::ofstream(folder / "notes.txt") << "packing list\n";
    fs::copy_file(test::testClip("hd1080-large.mp4"), folder / "flight.mp4");
    const auto untouched = {folder / "unique.jpg", folder / "notes.txt"};
    std::map<fs::path, Stamp> before;
    for (const auto& f : untouched) before[f] = stamp(f);
    const auto videoBefore = fs::file_size(folder / "flight.mp4");

    AppSessionOptions options;
    options.environment = Environment::fromMachine();
    options.environment.home = tmp / "home";
    options.environment.dataHome = dataHome;
    options.isolated = true;
    options.settings = std::make_shared<MemorySettings>();
    AppContext context(DeepSessionStore(tmp / "report/deep-report.json"), options);
    FolderCleanState state(context.workPool(), FolderCleanState::defaultEngines(context));

    // The folder dialog's answer, as the user would give it.
    const FolderChooser choose = [&](QWidget*) -> std::optional<std::string> { return folder.string(); };
    FolderCleanView view(state, choose);
    view.resize(1000, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Pick: what the folder entries do with the chosen folder.
    ASSERT_TRUE(presentFolderPicker(state, choose, &view));
    // The results screen takes the scan's place a turn after the result.
    ASSERT_TRUE(waitFor([&] { return view.shownFlow() == FolderCleanFlow::results; }, 240)) << int(state.flow());
    auto* results = qobject_cast<FolderResultsView*>(view.screen());
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(state.result().has_value());
    ASSERT_EQ(state.result()->duplicateGroups.size(), 2u);
    ASSERT_EQ(state.result()->slimmableVideos.size(), 1u);

    // Select: the forest copy stays, by a click on its circle. The page is
    // built in the turn after the screen's first frame and shown after it.
    ASSERT_TRUE(waitFor([&] { return results->groupSection() != nullptr && !results->sectionDue(); }, 30));
    auto* list = results->groupSection()->list();
    int forest = -1;
    for (int g = 0; g < list->groupCount(); ++g)
        for (int m = 0; m < list->memberCount(g); ++m)
            if (list->memberURL(g, m).find("forest") != std::string::npos && m != list->keeperIndex(g))
                forest = g * 10 + m;
    ASSERT_GE(forest, 0);
    const std::string keptCopy = list->memberURL(forest / 10, forest % 10);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cellParts(forest / 10, forest % 10).circle.center());
    EXPECT_FALSE(state.isSelected(keptCopy));
    results->showTab(FolderResultTab::videos);
    ASSERT_TRUE(state.isSelected((folder / "flight.mp4").string()));

    // Clean.
    QTest::mouseClick(results->executeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return state.flow() == FolderCleanFlow::done; }, 600)) << int(state.flow());
    auto* done = qobject_cast<FolderDoneView*>(view.screen());
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(state.outcome().has_value());
    EXPECT_TRUE(state.outcome()->failed.empty()) << state.outcome()->failureDetails.front();

    // One copy of the beach photo went to the Trash, the forest copy stayed.
    EXPECT_NE(fs::exists(folder / "beach.jpg"), fs::exists(folder / "copies/beach.jpg"));
    EXPECT_TRUE(fs::exists(keptCopy));
    const auto inTrash = trashed(dataHome);
    EXPECT_EQ(std::ranges::count(inTrash, "beach.jpg"), 1) << inTrash.size();
    // The video: a smaller copy under its own name, the original in the Trash.
    ASSERT_TRUE(fs::exists(folder / "flight.mp4"));
    EXPECT_LT(fs::file_size(folder / "flight.mp4"), videoBefore);
    ASSERT_EQ(std::ranges::count(inTrash, "flight.mp4"), 1);
    EXPECT_EQ(fs::file_size(dataHome / "Trash/files/flight.mp4"), videoBefore);
    for (const auto& e : fs::recursive_directory_iterator(folder))
        EXPECT_FALSE(e.path().filename().string().starts_with(".morvanta")) << e.path();
    // The rest of the folder as it was.
    for (const auto& f : untouched) EXPECT_EQ(stamp(f), before[f]) << f;

    done->finishButton()->click();
    EXPECT_EQ(state.flow(), FolderCleanFlow::idle);
    context.workPool().waitForDone();
}

}  // namespace FolderCleanupEndToEndTest
}  // namespace tessary

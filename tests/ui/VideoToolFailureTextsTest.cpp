#include <gtest/gtest.h>

#include <QLabel>
#include <QThreadPool>
#include <cerrno>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "app/crop/VideoCropBatchSession.h"
#include "app/repair/VideoRepairSession.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "support/TempDir.h"
#include "ui/components/Paint.h"
#include "ui/crop/VideoCropBatchView.h"
#include "ui/repair/VideoRepairView.h"
#include "ui/video/VideoOriginalsReview.h"

namespace tessary {
namespace VideoToolFailureTextsTest {

namespace fs = std::filesystem;
using CropKind = VideoCropError::Kind;
using Discovered = std::expected<VideoRepairDiscovery, VideoRepairEngine::DiscoveryFailure>;
using DiscoveryFailure = VideoRepairEngine::DiscoveryFailure;
using RepairFailure = VideoRepairEngine::RepairFailure;

void writeFile(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// The folder "videos" holds the named files; "unreadable" cannot be listed
// and a walk of "throws" stops by an error.
Discovered discover(const fs::path& root, std::initializer_list<const char*> names) {
    if (root.filename() == "unreadable")
        return std::unexpected(
            DiscoveryFailure{DiscoveryFailure::Kind::unreadable, Error::fromErrno(EACCES, "list", root.string())});
    if (root.filename() == "throws") throw std::runtime_error("walk failed");
    VideoRepairDiscovery found;
    for (const char* name : names) found.files.push_back(root / name);
    return found;
}

// The folder crop over fakes that fail by name: "broken" cannot be analysed,
// "dvd" has pixels that are not square, "throws" stops its analysis by an
// error, "taken" finds its copy's name taken; the others crop.
std::unique_ptr<VideoCropBatchSession> cropSession(QThreadPool& pool) {
    VideoCropBatchSession::Engines e;
    e.discoverer = [](const fs::path& root, const VideoRepairEngine::DiscoveryProgress&, std::stop_token) {
        return discover(root, {"bars.mp4", "broken.mp4", "dvd.mp4", "taken.mp4", "throws.mp4"});
    };
    e.analyzer = [](const fs::path& file, std::stop_token) -> std::expected<VideoCropAnalysis, VideoCropError> {
        const std::string name = file.filename().string();
        if (name == "broken.mp4") return std::unexpected(VideoCropError::of(CropKind::unsupported));
        if (name == "dvd.mp4") return std::unexpected(VideoCropError::refused(VideoCropError::Refusal::pixelAspect));
        if (name == "throws.mp4") throw std::runtime_error("frame without buffer");
        return VideoCropAnalysis{{1920, 1080}, 2, VideoCropInsets{0, 0, 0.13, 0.13}, std::nullopt, false};
    };
    e.exporter = [](const fs::path& source, const fs::path& destination, const VideoCropInsets&,
                    const std::function<void(double)>&, std::stop_token) -> std::expected<void, VideoCropError> {
        if (source.filename() == "taken.mp4") return std::unexpected(VideoCropError::of(CropKind::destinationExists));
        writeFile(destination, "cropped");
        return {};
    };
    e.replacementValidator = [](const fs::path&, const fs::path&, std::stop_token) { return true; };
    e.track = [](AnalyticsEvent, AnalyticsParameters) {};
    return std::make_unique<VideoCropBatchSession>(pool, std::move(e));
}

// The repair tool over fakes that fail by name: "na" cannot be read,
// "throws" stops its check by an error, "format" has tracks the repair
// refuses and "vanish" stops its repair by an error.
std::unique_ptr<VideoRepairSession> repairSession(QThreadPool& pool) {
    VideoRepairSession::Engines e;
    e.discoverer = [](const fs::path& root, const VideoRepairEngine::DiscoveryProgress&, std::stop_token) {
        return discover(root, {"format.mp4", "na.mp4", "throws.mp4", "vanish.mp4"});
    };
    e.inspector = [](const fs::path& file) {
        const std::string name = file.filename().string();
        if (name == "throws.mp4") throw std::runtime_error("decoder asserted");
        if (name == "na.mp4")
            return VideoRepairInspection{
                file, VideoRepairIssue::unavailable, std::nullopt, {VideoRepairReason::Kind::unreadable, {}}};
        return VideoRepairInspection{
            file, VideoRepairIssue::damagedVideo, CorruptedStreamStats::Report{90, 1, 0, 0, 0, 30.0F}, {}};
    };
    e.repairer = [](const fs::path& source, const fs::path&,
                    const VideoRepairEngine::Progress&) -> std::expected<VideoRepairOutput, RepairFailure> {
        if (source.filename() == "vanish.mp4") throw std::runtime_error("encoder vanished");
        return std::unexpected(RepairFailure{RepairFailure::Kind::unsupportedFormat, std::nullopt, std::nullopt});
    };
    e.writableFolder = [](const fs::path&) { return true; };
    e.track = [](AnalyticsEvent, AnalyticsParameters) {};
    return std::make_unique<VideoRepairSession>(pool, std::move(e));
}

// Whether a label inside `view` reads `text`; the crop review's failures are
// opened first, as the user would.
bool shows(QWidget& view, const std::string& text) {
    for (auto* group : view.findChildren<VideoDisclosure*>(QStringLiteral("video.crop.failures")))
        group->setExpanded(true);
    for (const auto* label : view.findChildren<QLabel*>())
        if (label->text() == Paint::qs(text)) return true;
    return false;
}

// Failures shown before a switch of language are shown again, on the screen
// the window makes after the switch, in the new language: the sessions keep
// each failure and make its text when it is shown. A system's own reason is
// shown as it came, inside the tool's words.
TEST(VideoToolFailureTexts, RowsShownAgainAfterALanguageSwitchAreInTheNewLanguage) {
    test::uiApplication();
    // English again for the next test, however this one ends.
    const struct English {
        ~English() { LocalizationManager::setCurrentCode("en"); }
    } english_after;
    test::TempDir dir;
    const fs::path videos = dir / "videos";
    fs::create_directories(videos);
    for (const char* name : {"bars.mp4", "broken.mp4", "dvd.mp4", "taken.mp4", "throws.mp4"})
        writeFile(videos / name, name);
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    const auto settled = [](const auto& session) {
        return test::processEventsUntil([&] { return !session->isBusy(); });
    };

    // The crop's review after its analyses, its completion after a run, and
    // a folder it could not list; the repair's review after its checks, its
    // completion after a run, and a walk stopped by an error.
    auto cropReview = cropSession(pool);
    cropReview->scan(videos);
    ASSERT_TRUE(settled(cropReview));
    auto cropDone = cropSession(pool);
    cropDone->scan(videos);
    ASSERT_TRUE(settled(cropDone));
    cropDone->exportSelected();
    ASSERT_TRUE(settled(cropDone));
    ASSERT_EQ(cropDone->phase(), VideoCropBatchSession::Phase::done);
    auto cropUnlisted = cropSession(pool);
    cropUnlisted->scan(dir / "unreadable");
    ASSERT_TRUE(settled(cropUnlisted));
    auto repairReview = repairSession(pool);
    repairReview->inspectFolder(videos);
    ASSERT_TRUE(settled(repairReview));
    auto repairDone = repairSession(pool);
    repairDone->inspectFolder(videos);
    ASSERT_TRUE(settled(repairDone));
    repairDone->repairSelected();
    ASSERT_TRUE(settled(repairDone));
    ASSERT_EQ(repairDone->phase(), VideoRepairSession::Phase::done);
    auto repairStopped = repairSession(pool);
    repairStopped->inspectFolder(dir / "throws");
    ASSERT_TRUE(settled(repairStopped));

    const auto crop = [](VideoCropBatchSession& s) {
        return std::function<std::unique_ptr<QWidget>()>(
            [&s] { return std::make_unique<VideoCropBatchView>(s, [] {}); });
    };
    const auto repair = [](VideoRepairSession& s) {
        return std::function<std::unique_ptr<QWidget>()>([&s] { return std::make_unique<VideoRepairView>(s, [] {}); });
    };
    struct Row {
        const char* what;
        std::function<std::unique_ptr<QWidget>()> screen;
        std::function<std::string()> text;  // in the language in force
    };
    const std::vector<Row> rows{
        {"crop analysis failed", crop(*cropReview), [] { return "broken.mp4 — " + L("video.crop.unsupported"); }},
        {"crop analysis refused", crop(*cropReview),
         [] { return "dvd.mp4 — " + L("video.crop.unsupportedPixelAspect"); }},
        {"crop analysis stopped", crop(*cropReview),
         [] { return "throws.mp4 — " + L("task.stopped", std::string("frame without buffer")); }},
        {"crop copy failed", crop(*cropDone), [] { return L("video.crop.destinationExists"); }},
        {"crop folder unlisted", crop(*cropUnlisted), [] { return L("video.repair.error.folderUnreadable"); }},
        {"repair check unreadable", repair(*repairReview), [] { return L("video.repair.reason.unreadable"); }},
        {"repair check stopped", repair(*repairReview),
         [] { return L("task.stopped", std::string("decoder asserted")); }},
        {"repair failed", repair(*repairDone), [] { return L("folder.fail.unsupportedFormat"); }},
        {"repair stopped", repair(*repairDone), [] { return L("task.stopped", std::string("encoder vanished")); }},
        {"repair walk stopped", repair(*repairStopped),
         [] { return L("task.scanStopped", std::string("walk failed")); }},
    };

    // Each row is on its screen in English first.
    std::vector<std::string> english;
    for (const auto& row : rows) {
        english.push_back(row.text());
        const auto screen = row.screen();
        EXPECT_TRUE(shows(*screen, english.back())) << row.what;
    }
    LocalizationManager::setCurrentCode("de");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string german = rows[i].text();
        ASSERT_NE(german, english[i]) << rows[i].what;
        const auto screen = rows[i].screen();
        EXPECT_TRUE(shows(*screen, german)) << rows[i].what;
        EXPECT_FALSE(shows(*screen, english[i])) << rows[i].what;
    }
    pool.waitForDone();
}

}  // namespace VideoToolFailureTextsTest
}  // namespace tessary

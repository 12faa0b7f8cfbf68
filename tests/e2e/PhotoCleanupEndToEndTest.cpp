#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QThreadPool>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "PhotoFixtures.h"
#include "UiTestSupport.h"
#include "app/AppContext.h"
#include "app/folder/FolderCleanState.h"
#include "app/photos/PhotoCleanupEngines.h"
#include "app/photos/PhotoCleanupState.h"
#include "app/photos/PhotoPreviewLoader.h"
#include "core/history/CleanRecordHistoryStore.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "core/support/Settings.h"
#include "platform/ProcessRunner.h"
#include "platform/image/Exif.h"
#include "platform/image/ImageCodec.h"
#include "ui/photos/PhotoAccessView.h"
#include "ui/photos/PhotoCleanupView.h"
#include "ui/photos/PhotoConfirmView.h"
#include "ui/photos/PhotoDoneView.h"
#include "ui/photos/PhotoResultsView.h"
#include "ui/photos/PhotoSimilarView.h"
#include "ui/photos/PhotoSlimView.h"

namespace tessary {
namespace PhotoCleanupEndToEndTest {

namespace fs = std::filesystem;
using test::processEventsUntil;
using namespace std::chrono_literals;

void writeJpeg(const fs::path& file, const Image& image, const std::string& when, int quality = 90) {
    auto bytes = ImageCodec::encodeJpeg(image, quality, {test::exifBlock(1, when, 48.85, 2.35), {}});
    ASSERT_TRUE(bytes.has_value());
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << *bytes;
}

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The window's Photos section over the real engines and a library folder,
// shown.
struct Section {
    Section(const Environment& env, const fs::path& pictures, const std::string& reportFolder)
        : context(DeepSessionStore(env.home / reportFolder / "deep-report.json"), options(env)),
          photo(context, PhotoCleanupEngines::standard(context, pictures), VideoRepairSession::Engines{}),
          folder(context.workPool(), FolderCleanState::Engines{}),
          window(photo, folder, [](std::optional<std::string>) {}) {
        window.resize(1000, 720);
        window.show();
    }
    static AppSessionOptions options(const Environment& env) {
        AppSessionOptions o;
        o.environment = env;
        o.settings = std::make_shared<MemorySettings>();
        return o;
    }
    AppContext context;
    PhotoCleanupState photo;
    FolderCleanState folder;
    PhotoCleanupView window;
};

// The window's Photos section over the real engines, in the home the test
// program made for itself (HOME and the XDG folders point into it).
TEST(PhotoCleanupEndToEnd, SimilarShotsGoToTheTrashAndTheKeepersStay) {
    test::uiApplication();
    const Environment env = Environment::fromMachine();
    ASSERT_NE(env.home, fs::path(::getpwuid(::getuid())->pw_dir)) << "the test must run in its own home";
    const fs::path pictures = env.home / "Pictures";
    const fs::path dataHome = std::getenv("XDG_DATA_HOME");

    // A burst of three shots of one scene seconds apart, and two other photos
    // days apart.
    const Image burst = test::makeScene(203);
    writeJpeg(pictures / "burst/b1.jpg", burst, "2024:03:01 09:00:00");
    writeJpeg(pictures / "burst/b2.jpg", test::shifted(burst, 0.02, 0.01), "2024:03:01 09:00:02");
    writeJpeg(pictures / "burst/b3.jpg", test::brightened(burst, 1.1), "2024:03:01 09:00:04");
    writeJpeg(pictures / "lake.jpg", test::makeScene(204), "2024:03:05 12:00:00");
    writeJpeg(pictures / "city.jpg", test::makeScene(205), "2024:03:09 18:00:00");
    const std::string before = slurp(pictures / "lake.jpg");

    Section section(env, pictures, "report");
    ASSERT_TRUE(processEventsUntil([&] { return section.window.isVisible() && section.photo.authorized(); }));
    AppContext& context = section.context;
    PhotoCleanupState& photo = section.photo;
    PhotoCleanupView& window = section.window;

    // Scan from the landing page.
    auto* landing = qobject_cast<PhotoAccessView*>(window.content());
    ASSERT_NE(landing, nullptr);
    landing->press(PhotoAccessView::Row::photos);
    ASSERT_TRUE(processEventsUntil([&] { return photo.flow() != PhotoFlow::scanning && !photo.scanning(); }, 120s));
    ASSERT_EQ(photo.flow(), PhotoFlow::results);

    // Review the similar shots: the suggested keeper stays, the others are marked.
    photo.open(PhotoFindingKind::similar);
    auto* similar = qobject_cast<PhotoSimilarView*>(window.content());
    ASSERT_NE(similar, nullptr);
    ASSERT_EQ(similar->members().size(), 1u);
    ASSERT_TRUE(processEventsUntil([&] { return !similar->members()[0].empty(); }));
    const auto& members = similar->members()[0];
    ASSERT_EQ(members.size(), 3u);
    std::string keeper;
    std::set<std::string> marked;
    for (const auto& m : members) {
        if (m.keeper) {
            keeper = m.id;
        } else {
            marked.insert(m.id);
        }
    }
    ASSERT_FALSE(keeper.empty());
    EXPECT_EQ(photo.selection(), marked);
    PhotoFolderLibrary library(PhotoFolderLibrary::defaultOptions(env, pictures));
    std::map<std::string, std::string> nameOf;  // identifier -> file name
    for (const auto& ref : library.fetchAssets()) nameOf[ref.localIdentifier] = ref.originalFilename.value_or("");
    similar->pressReview();

    // Confirm and clean.
    ASSERT_EQ(photo.flow(), PhotoFlow::confirm);
    auto* confirm = qobject_cast<PhotoConfirmView*>(window.content());
    ASSERT_NE(confirm, nullptr);
    ASSERT_EQ(confirm->rows().size(), 1u);
    EXPECT_EQ(confirm->rows()[0].kind, PhotoFindingKind::similar);
    confirm->pressRun();
    ASSERT_TRUE(processEventsUntil([&] { return photo.flow() == PhotoFlow::done; }, 120s));
    auto* done = qobject_cast<PhotoDoneView*>(window.content());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->shown().outcome, CleanupOutcomeState::success);
    EXPECT_EQ(done->shown().metrics[1].first, QStringLiteral("2"));

    // The marked shots are in the Trash with their records; the rest stay.
    for (const auto& id : marked) {
        const std::string name = nameOf.at(id);
        EXPECT_FALSE(fs::exists(pictures / "burst" / name)) << name;
        EXPECT_TRUE(fs::exists(dataHome / "Trash/files" / name)) << name;
        const std::string info = slurp(dataHome / "Trash/info" / (name + ".trashinfo"));
        EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << name;
        EXPECT_NE(info.find("/Pictures/burst/" + name + "\n"), std::string::npos) << info;
    }
    EXPECT_TRUE(fs::exists(pictures / "burst" / nameOf.at(keeper)));
    EXPECT_EQ(slurp(pictures / "lake.jpg"), before);
    EXPECT_TRUE(fs::exists(pictures / "city.jpg"));

    // The index lists what is left, and the history holds the cleanup.
    PhotoFolderLibrary reopened(PhotoFolderLibrary::defaultOptions(env, pictures));
    std::set<std::string> listed;
    for (const auto& ref : reopened.fetchAssets()) listed.insert(ref.localIdentifier);
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_TRUE(listed.contains(keeper));
    for (const auto& id : marked) EXPECT_FALSE(listed.contains(id)) << id;
    std::vector<CleanRecord> records;
    ASSERT_TRUE(processEventsUntil([&] {
        auto loaded = CleanRecordHistoryStore(context.cleanupHistoryFile()).load();
        if (loaded) records = *loaded;
        return !records.empty();
    }));
    EXPECT_EQ(records.front().kind, CleanRecordKind::photos);
    EXPECT_EQ(records.front().fileCount, 2);

    done->pressDone();
    EXPECT_EQ(photo.flow(), PhotoFlow::access);
    window.close();
    context.workPool().waitForDone();
}

// Pages only looked at put nothing up for cleaning: after the copies' and
// the screenshots' pages were seen, one of the burst ticked in the similar
// shots' page is the whole review. Exactly that file reaches the Trash, and
// Done leaves the landing with nothing found and nothing chosen.
TEST(PhotoCleanupEndToEnd, TheReviewTrashesExactlyWhatTheUserTicked) {
    test::uiApplication();
    const Environment env = Environment::fromMachine();
    const fs::path pictures = env.home / "Review";
    const fs::path dataHome = std::getenv("XDG_DATA_HOME");
    const Image burst = test::makeScene(401);
    writeJpeg(pictures / "2024/burst/r1.jpg", burst, "2024:06:01 09:00:00");
    writeJpeg(pictures / "2024/burst/r2.jpg", test::shifted(burst, 0.02, 0.01), "2024:06:01 09:00:02");
    writeJpeg(pictures / "2024/burst/r3.jpg", test::brightened(burst, 1.1), "2024:06:01 09:00:04");
    writeJpeg(pictures / "2023/copy.jpg", test::makeScene(402), "2023:02:11 10:00:00");
    fs::create_directories(pictures / "Backup");
    fs::copy_file(pictures / "2023/copy.jpg", pictures / "Backup/copy.jpg");
    writeJpeg(pictures / "Screenshots/Screenshot from 2024-05-02 09-14-33.jpg", test::makeScene(403),
              "2024:05:02 09:14:33");
    writeJpeg(pictures / "2022/shaken.jpg", test::blurred(test::makeScene(404), 8), "2022:08:20 18:30:00");
    const auto everything = [&] {
        std::set<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(pictures))
            if (e.is_regular_file()) files.insert(fs::relative(e.path(), pictures));
        return files;
    };
    const std::set<fs::path> before = everything();

    Section section(env, pictures, "report-review");
    ASSERT_TRUE(processEventsUntil([&] { return section.window.isVisible() && section.photo.authorized(); }));
    AppContext& context = section.context;
    PhotoCleanupState& photo = section.photo;
    PhotoCleanupView& window = section.window;
    photo.scan();
    ASSERT_TRUE(processEventsUntil([&] { return photo.flow() != PhotoFlow::scanning && !photo.scanning(); }, 120s));
    ASSERT_EQ(photo.flow(), PhotoFlow::results);
    std::set<PhotoFindingKind> kinds;
    for (const auto& c : photo.categories()) kinds.insert(c.kind);
    ASSERT_TRUE(kinds.contains(PhotoFindingKind::exactDuplicate));
    ASSERT_TRUE(kinds.contains(PhotoFindingKind::similar));
    ASSERT_TRUE(kinds.contains(PhotoFindingKind::screenshot));
    ASSERT_TRUE(kinds.contains(PhotoFindingKind::blurry));

    // The copies' page and the screenshots' page: looked at, left as they came.
    auto* results = qobject_cast<PhotoResultsView*>(window.content());
    ASSERT_NE(results, nullptr);
    results->pressRow(PhotoFindingKind::exactDuplicate);
    auto* copies = qobject_cast<PhotoSimilarView*>(window.content());
    ASSERT_NE(copies, nullptr);
    ASSERT_EQ(photo.selection().size(), 1u);
    copies->pressBack();
    ASSERT_EQ(photo.flow(), PhotoFlow::results);
    qobject_cast<PhotoResultsView*>(window.content())->pressRow(PhotoFindingKind::screenshot);
    EXPECT_TRUE(photo.selection().empty());
    photo.setFlow(PhotoFlow::results);
    QCoreApplication::processEvents();

    // The similar shots' page: of the two marked, the user keeps one more.
    qobject_cast<PhotoResultsView*>(window.content())->pressRow(PhotoFindingKind::similar);
    auto* similar = qobject_cast<PhotoSimilarView*>(window.content());
    ASSERT_NE(similar, nullptr);
    ASSERT_EQ(photo.selection().size(), 2u);
    similar->toggle(*photo.selection().begin());
    ASSERT_EQ(photo.selection().size(), 1u);
    similar->pressReview();
    auto* confirm = qobject_cast<PhotoConfirmView*>(window.content());
    ASSERT_NE(confirm, nullptr);
    ASSERT_EQ(confirm->rows().size(), 1u);
    EXPECT_EQ(confirm->rows()[0].kind, PhotoFindingKind::similar);
    EXPECT_EQ(confirm->rows()[0].files.size(), 1u);
    std::set<fs::path> reviewed;
    for (const auto& file : confirm->rows()[0].files) reviewed.insert(fs::path("2024/burst") / file.name.toStdString());
    confirm->pressRun();
    ASSERT_TRUE(processEventsUntil([&] { return photo.flow() == PhotoFlow::done; }, 120s));

    // What reached the Trash from this library, by where it lay.
    std::set<fs::path> trashed;
    for (const auto& e : fs::directory_iterator(dataHome / "Trash/info")) {
        const std::string info = slurp(e.path());
        const auto at = info.find("/Review/");
        if (at == std::string::npos) continue;
        const auto from = at + std::string("/Review/").size();
        trashed.insert(info.substr(from, info.find('\n', from) - from));
    }
    EXPECT_EQ(trashed, reviewed);
    std::set<fs::path> left = before;
    for (const auto& file : reviewed) left.erase(file);
    EXPECT_EQ(everything(), left);

    // Done: the landing, with nothing found and nothing chosen left behind.
    auto* done = qobject_cast<PhotoDoneView*>(window.content());
    ASSERT_NE(done, nullptr);
    done->pressDone();
    EXPECT_EQ(photo.flow(), PhotoFlow::access);
    EXPECT_TRUE(photo.categories().empty());
    EXPECT_TRUE(photo.choices().empty());
    EXPECT_NE(qobject_cast<PhotoAccessView*>(window.content()), nullptr);
    window.close();
    context.workPool().waitForDone();
}

// A picture of 2200 x 1650 with grain: written as a camera's JPEG, more than
// the 3 MB a photo must weigh to be offered for compression.
Image grainyPhoto(std::uint32_t seed) {
    Image image = test::makeScene(seed, 2200, 1650);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grain(-40, 40);
    for (auto& v : image.rgb) v = static_cast<std::uint8_t>(std::clamp(int(v) + grain(random), 0, 255));
    return image;
}

void runFfmpeg(std::vector<std::string> arguments) {
    const char* ffmpeg = std::getenv("FFMPEG");
    ProcessRunner::Request request;
    request.executable = ffmpeg != nullptr && *ffmpeg != '\0' ? ffmpeg : "ffmpeg";
    request.arguments = {"-nostdin", "-hide_banner", "-v", "error", "-y"};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.timeout = 120s;
    const auto result = ProcessRunner::run(request);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->succeeded()) << result->standardError;
}

// The container's creation time as ffprobe reads it, to the second.
std::string probedCreationTime(const fs::path& file) {
    ProcessRunner::Request request;
    request.executable = "ffprobe";
    request.arguments = {"-v", "error", "-show_entries", "format_tags=creation_time", "-of", "csv=p=0", file.string()};
    const auto result = ProcessRunner::run(request);
    if (!result || !result->succeeded()) return {};
    return result->standardOutput.substr(0, 19);
}

// The capture time in a picture's own EXIF block.
std::optional<std::string> exifCaptureTime(const fs::path& file) {
    const auto info = ImageCodec::inspect(slurp(file));
    if (!info) return std::nullopt;
    return Exif::read(info->metadata.exif).dateTimeOriginal;
}

void setFileTimes(const fs::path& file, std::int64_t modified) {
    const struct timespec times[2] = {{modified + 3600, 0}, {modified, 250'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// Where the files in the Trash came from, relative to the library folder
// of that name (the Trash writes paths with %-escapes).
std::set<std::string> trashedFrom(const fs::path& trash, const std::string& library) {
    const std::string mark = "/" + library + "/";
    std::set<std::string> out;
    if (!fs::exists(trash / "info")) return out;
    for (const auto& e : fs::directory_iterator(trash / "info")) {
        std::istringstream info(slurp(e.path()));
        for (std::string line; std::getline(info, line);) {
            std::string path;
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '%' && i + 2 < line.size()) {
                    path += char(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    path += line[i];
                }
            }
            if (!path.starts_with("Path=")) continue;
            if (const auto at = path.find(mark); at != std::string::npos) out.insert(path.substr(at + mark.size()));
        }
    }
    return out;
}

// A library folder as a user keeps one, with year and trip folders, camera
// names, a Live Photo, screenshots, a copy in a backup folder and a video
// from a phone, driven through the window: a photo compressed from its own
// page, then the review from the results cleaning up everything else it
// offers. Every new copy lies in its original's folder under its
// original's name with the new extension, with its file time and capture
// time; exactly the reviewed files are in the Trash and nothing else moved.
TEST(PhotoCleanupEndToEnd, CopiesKeepTheirNamesFoldersAndDatesAndOnlyTheReviewedFilesGo) {
    test::uiApplication();
    const Environment env = Environment::fromMachine();
    ASSERT_NE(env.home, fs::path(::getpwuid(::getuid())->pw_dir)) << "the test must run in its own home";
    // Not the Pictures folder the other cases of this program clean.
    const fs::path pictures = env.home / "Photographs";
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";

    // The files, each with its capture time and a file time of its own.
    const std::string big = "2023/IMG_2041.JPG";
    const std::string live = "2024/trip/IMG_3001.HEIC";
    const std::string motion = "2024/trip/IMG_3001.MOV";
    const std::string video = "2024/trip/VID_20240714_162000.mp4";
    const std::string shot = "Screenshots/Screenshot from 2024-05-02 09-14-33.png";
    const std::string copy = "2023/IMG_2050.JPG";
    const std::string backup = "Backup/IMG_2050.JPG";
    writeJpeg(pictures / big, grainyPhoto(501), "2023:08:19 17:42:10", 97);
    ASSERT_GT(fs::file_size(pictures / big), 3'000'000u);
    writeJpeg(pictures / "2023/IMG_2042.JPG", test::makeScene(502), "2023:08:21 08:05:00");
    writeJpeg(pictures / copy, test::makeScene(503), "2023:09:02 12:00:00");
    fs::create_directories(pictures / "Backup");
    fs::copy_file(pictures / copy, pictures / backup);
    {
        auto heic = ImageCodec::encodeHeic(test::makeScene(504, 640, 480), 0.8,
                                           {test::exifBlock(1, "2024:07:13 19:03:27", 43.7, 7.26), {}});
        ASSERT_TRUE(heic.has_value());
        fs::create_directories((pictures / live).parent_path());
        std::ofstream(pictures / live, std::ios::binary) << *heic;
    }
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=15:duration=2", "-c:v", "libx264", "-preset",
               "ultrafast", "-pix_fmt", "yuv420p", "-metadata", "creation_time=2024-07-13T19:03:27Z",
               (pictures / motion).string()});
    // A second of 1080p grain, losslessly coded: far above the preset's
    // data rate, so slimming it saves more than the finder asks for.
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=10:duration=1,noise=alls=40:allf=t+u", "-c:v",
               "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", "-metadata",
               "creation_time=2024-07-14T16:20:00Z", (pictures / video).string()});
    {
        fs::create_directories((pictures / shot).parent_path());
        const Image screen = test::makeScene(505, 1280, 800);
        const QImage png(screen.rgb.data(), screen.width, screen.height, screen.width * 3, QImage::Format_RGB888);
        ASSERT_TRUE(png.save(QString::fromStdString((pictures / shot).string()), "PNG"));
    }
    std::map<std::string, std::int64_t> modified;
    std::int64_t when = 1'692'459'730;  // 2023-08-19
    for (const auto& e : fs::recursive_directory_iterator(pictures)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), pictures).string();
        modified[rel] = when;
        setFileTimes(e.path(), when);
        when += 86'400;
    }
    const auto everything = [&] {
        std::set<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(pictures))
            if (e.is_regular_file()) files.insert(fs::relative(e.path(), pictures).string());
        return files;
    };
    const std::set<std::string> before = everything();

    Section section(env, pictures, "report-roads");
    ASSERT_TRUE(processEventsUntil([&] { return section.window.isVisible() && section.photo.authorized(); }));
    PhotoCleanupState& photo = section.photo;
    PhotoCleanupView& window = section.window;
    photo.scan();
    ASSERT_TRUE(processEventsUntil([&] { return photo.flow() != PhotoFlow::scanning && !photo.scanning(); }, 300s));
    ASSERT_EQ(photo.flow(), PhotoFlow::results);
    std::set<PhotoFindingKind> kinds;
    for (const auto& c : photo.categories()) kinds.insert(c.kind);
    for (const auto kind :
         {PhotoFindingKind::exactDuplicate, PhotoFindingKind::screenshot, PhotoFindingKind::liveSlimmable,
          PhotoFindingKind::compressible, PhotoFindingKind::slimmableVideo})
        EXPECT_TRUE(kinds.contains(kind)) << Json::enumText(kind);
    std::map<std::string, std::string> pathOf;  // identifier -> place in the library
    {
        PhotoFolderLibrary library(PhotoFolderLibrary::defaultOptions(env, pictures));
        for (const auto& ref : library.fetchAssets()) pathOf[ref.localIdentifier] = ref.relativePath.value_or("");
        for (const auto& ref : library.fetchVideos()) pathOf[ref.localIdentifier] = ref.relativePath.value_or("");
    }
    const auto placesOf = [&](const std::vector<PhotoActionGroup>& plan) {
        std::set<std::string> out;
        for (const auto& step : plan)
            for (const auto& id : step.ids) out.insert(pathOf.at(id));
        return out;
    };
    const auto run = [&](PhotoConfirmView* confirm) {
        ASSERT_NE(confirm, nullptr);
        confirm->pressRun();
        ASSERT_TRUE(processEventsUntil([&] { return photo.flow() == PhotoFlow::done; }, 300s));
        auto* done = qobject_cast<PhotoDoneView*>(window.content());
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->shown().outcome, CleanupOutcomeState::success);
        done->pressDone();
        // Done forgets the scan: the next road starts from a new one.
        ASSERT_EQ(photo.flow(), PhotoFlow::access);
        photo.scan();
        ASSERT_TRUE(processEventsUntil([&] { return photo.flow() != PhotoFlow::scanning && !photo.scanning(); }, 300s));
    };

    // The photo compressed from its own page.
    qobject_cast<PhotoResultsView*>(window.content())->pressRow(PhotoFindingKind::compressible);
    auto* slim = qobject_cast<PhotoSlimView*>(window.content());
    ASSERT_NE(slim, nullptr);
    ASSERT_EQ(slim->rows().size(), 1u);
    EXPECT_EQ(slim->rows()[0].name.toStdString(), "IMG_2041.JPG");
    slim->pressReview();
    ASSERT_EQ(photo.flow(), PhotoFlow::confirm);
    std::set<std::string> reviewed = placesOf(photo.buildPlan());
    EXPECT_EQ(reviewed, std::set<std::string>{big});
    run(qobject_cast<PhotoConfirmView*>(window.content()));
    ASSERT_EQ(photo.flow(), PhotoFlow::results);

    // The review from the results: the Live Photo made still, the video
    // slimmed, the screenshot and one of the two copies deleted.
    auto* results = qobject_cast<PhotoResultsView*>(window.content());
    ASSERT_NE(results, nullptr);
    const auto plan = photo.cleanAllPlan();
    const std::set<std::string> reviewedNow = placesOf(plan);
    results->pressCleanAll();
    auto* confirm = qobject_cast<PhotoConfirmView*>(window.content());
    ASSERT_NE(confirm, nullptr);
    std::set<std::string> namesShown;
    for (const auto& row : confirm->rows())
        for (const auto& file : row.files) namesShown.insert(file.name.toStdString());
    std::set<std::string> namesPlanned;
    for (const auto& place : reviewedNow) namesPlanned.insert(fs::path(place).filename().string());
    EXPECT_EQ(namesShown, namesPlanned);
    const bool backupGoes = reviewedNow.contains(backup);
    EXPECT_EQ(reviewedNow, (std::set<std::string>{live, video, shot, backupGoes ? backup : copy}));
    reviewed.insert(reviewedNow.begin(), reviewedNow.end());
    run(confirm);

    // Exactly the reviewed files (the Live Photo with its motion) are in the
    // Trash; the new copies lie where their originals lay under their names.
    std::set<std::string> gone = reviewed;
    gone.insert(motion);
    EXPECT_EQ(trashedFrom(trash, "Photographs"), gone);
    const std::string bigCopy = "2023/IMG_2041.HEIC";
    // A still of a HEIC photo is a HEIC again: it takes its original's very name.
    const std::string still = live;
    const std::string slimmed = "2024/trip/VID_20240714_162000.mov";
    std::set<std::string> expected = before;
    for (const auto& file : gone) expected.erase(file);
    expected.insert({bigCopy, still, slimmed});
    EXPECT_EQ(everything(), expected);

    // Each copy has its original's file time and capture time.
    const std::pair<std::string, std::string> copies[] = {{bigCopy, big}, {still, live}, {slimmed, video}};
    for (const auto& [made, original] : copies) {
        SCOPED_TRACE(made);
        struct stat st {};
        ASSERT_EQ(::stat((pictures / made).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, modified.at(original));
        EXPECT_EQ(st.st_mtim.tv_nsec, 250'000'000);
    }
    EXPECT_EQ(exifCaptureTime(pictures / bigCopy), "2023:08:19 17:42:10");
    EXPECT_EQ(exifCaptureTime(pictures / still), "2024:07:13 19:03:27");
    EXPECT_EQ(probedCreationTime(pictures / slimmed), "2024-07-14T16:20:00");
    window.close();
    section.context.workPool().waitForDone();
}

// The preview's picture comes upright from a photo whose EXIF block turns
// it, at no more than the size asked.
TEST(PhotoCleanupEndToEnd, ThePreviewPictureHonoursTheOrientation) {
    test::uiApplication();
    const Environment env = Environment::fromMachine();
    const fs::path pictures = env.home / "Turned";
    const Image wide = test::makeScene(301, 400, 200);
    auto bytes = ImageCodec::encodeJpeg(wide, 90, {test::exifBlock(6, "2024:03:01 09:00:00", 48.85, 2.35), {}});
    ASSERT_TRUE(bytes.has_value());
    fs::create_directories(pictures);
    std::ofstream(pictures / "turned.jpg", std::ios::binary) << *bytes;
    auto library = std::make_shared<PhotoFolderLibrary>(PhotoFolderLibrary::defaultOptions(env, pictures));
    const auto refs = library->fetchAssets();
    ASSERT_EQ(refs.size(), 1u);
    QThreadPool pool;
    PhotoPreviewLoader loader(PhotoPreviewLoader::libraryDecoder(library), pool);
    loader.load(refs[0].localIdentifier, 100);
    ASSERT_TRUE(processEventsUntil([&] { return loader.image() != nullptr; }));
    EXPECT_EQ(loader.image()->width, 50);
    EXPECT_EQ(loader.image()->height, 100);
    pool.waitForDone();
}

}  // namespace PhotoCleanupEndToEndTest
}  // namespace tessary

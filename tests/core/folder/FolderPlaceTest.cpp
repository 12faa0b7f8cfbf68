#include "core/folder/FolderPlace.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "core/folder/FolderMediaScanner.h"
#include "core/folder/FolderPhotoCompression.h"
#include "core/folder/FolderReplacementJournal.h"
#include "core/folder/FolderTrashing.h"
#include "core/folder/FolderVideoLanes.h"
#include "core/i18n/Localization.h"
#include "core/media/ScratchSpace.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "platform/image/ImageCodec.h"
#include "support/MountNamespace.h"
#include "support/Numbered.h"
#include "support/TempDir.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace FolderPlaceTest {

namespace fs = std::filesystem;
using namespace FolderCleaner;

Image noise(int width, int height, unsigned seed) {
    Image image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    unsigned state = seed * 2654435761U + 1;
    for (auto& b : image.rgb) {
        state = state * 1103515245U + 12345U;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return image;
}

void writeFile(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string jpeg(int side, unsigned seed, int quality) {
    return *ImageCodec::encodeJpeg(noise(side, side, seed), quality);
}

// Gives `twin` the modification time of `file`, so that only its inode tells
// them apart.
void sameTimes(const fs::path& file, const fs::path& twin) {
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, twin.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A chosen folder with a sub-folder of media and, outside it, look-alikes of
// that sub-folder's files: the same names, bytes and modification times.
struct Swappable {
    test::TempDir dir;
    fs::path root = dir / "chosen";
    fs::path sub = root / "sub";
    fs::path outside = dir / "outside";
    fs::path journal = dir / "data/pending-replacements.json";

    Swappable() { fs::create_directories(dir / "Trash"); }

    fs::path add(const std::string& name, std::string_view bytes) {
        const fs::path inside = dir.write("chosen/sub/" + name, bytes);
        const fs::path twin = dir.write("outside/" + name, bytes);
        sameTimes(inside, twin);
        return inside;
    }
    // What the scan recorded, by path below the chosen folder.
    std::map<std::string, FolderMediaFile> scan() const {
        std::map<std::string, FolderMediaFile> out;
        for (const auto& f : FolderMediaScanner::inventory(root.string()).files)
            out[fs::path(f.url).lexically_relative(root).string()] = f;
        return out;
    }
    // The sub-folder moved aside and a link to the outside folder in its place.
    void swap() const {
        fs::rename(sub, root / "sub.real");
        fs::create_directory_symlink(outside, sub);
    }
    void swapBack() const {
        fs::remove(sub);
        fs::rename(root / "sub.real", sub);
    }
    std::map<std::string, std::string> outsideNow() const {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(outside))
            out[e.path().filename().string()] = test::readFile(e.path());
        return out;
    }
    std::size_t trashed() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir / "Trash"), fs::directory_iterator()));
    }
    // A Trash that, like the real one, resolves the path it is given when
    // it is called.
    TrashOperation trash() const {
        return [bin = dir / "Trash"](const fs::path& p) -> std::expected<void, Error> {
            std::error_code ec;
            fs::rename(p, bin / ScratchSpace::tempName(), ec);
            if (ec) return std::unexpected(Error::fromErrno(ec.value(), "cannot trash", p.string()));
            return {};
        };
    }
};

// Each road of a cleanup over a file whose sub-folder was swapped for a link
// to another folder after the scan: before the step started, or while it
// ran (from the step's own encoder). Nothing outside the chosen folder is
// touched, the file is "changed", and nothing went to the Trash.
TEST(FolderPlace, EveryRoadRefusesAFileWhoseFolderWasSwappedForALink) {
    enum class When { before, during };
    // Each road calls `swapBefore` between the scan and its run, and
    // `swapDuring` from its encoder.
    using Run = std::function<FolderCleanOutcome(Swappable&, const std::function<void()>& swapBefore,
                                                 const std::function<void()>& swapDuring)>;
    struct Road {
        std::string name;
        std::vector<When> when;
        Run run;
    };
    const auto video = [](FolderVideoOriginalPolicy policy) -> Run {
        return
            [policy](Swappable& s, const std::function<void()>& swapBefore, const std::function<void()>& swapDuring) {
                const FolderMediaFile v = s.scan().at("sub/v.mp4");
                swapBefore();
                VideoLaneSettings settings;
                settings.log = SystemLog::discard();
                settings.originalPolicy = policy;
                settings.exporter = [swapDuring](const std::string&, const fs::path& source,
                                                 std::stop_token) -> ExportResult {
                    swapDuring();
                    const fs::path copy = source.parent_path() / (ScratchSpace::tempName() + ".mp4");
                    writeFile(copy, std::string(10, 'c'));
                    return copy;
                };
                settings.validator = [](const fs::path&, std::optional<double>, std::stop_token) { return true; };
                settings.deletionValidator = [](const fs::path&, const fs::path&, const ProgressHandler&,
                                                std::stop_token) { return FolderVideoReplacement::Verdict::passed; };
                settings.trash = s.trash();
                settings.commit.journal = s.journal;
                return compressVideos({v}, settings);
            };
    };
    const std::vector<Road> roads{
        {"duplicate",
         {When::before},
         [](Swappable& s, const std::function<void()>& swapBefore, const std::function<void()>&) {
             const auto scanned = s.scan();
             swapBefore();
             return trash({scanned.at("sub/b.jpg")}, {}, s.trash(),
                          {{scanned.at("sub/b.jpg").url, scanned.at("a.jpg")}});
         }},
        {"photo",
         {When::before, When::during},
         [](Swappable& s, const std::function<void()>& swapBefore, const std::function<void()>& swapDuring) {
             const auto scanned = s.scan();
             swapBefore();
             const PhotoCompressor smaller = [&swapDuring](const FolderMediaFile&) {
                 swapDuring();
                 return jpeg(8, 7, 50);
             };
             return compressPhotos({scanned.at("sub/p.jpg")}, 1, smaller, {},
                                   {.trash = s.trash(), .journal = s.journal});
         }},
        {"video, originals to the Trash", {When::before, When::during}, video(FolderVideoOriginalPolicy::trash)},
        {"video, originals deleted",
         {When::before, When::during},
         video(FolderVideoOriginalPolicy::deleteAfterValidation)},
    };
    for (const auto& road : roads) {
        for (const When when : road.when) {
            SCOPED_TRACE(road.name + (when == When::before ? " (swapped before)" : " (swapped during)"));
            Swappable s;
            s.dir.write("chosen/a.jpg", "duplicate bytes");
            s.add("b.jpg", "duplicate bytes");
            s.add("p.jpg", jpeg(256, 1, 98));
            s.add("v.mp4", std::string(4000, 'v'));
            const auto before = s.outsideNow();
            bool swapped = false;
            const std::function<void()> swapNow = [&] {
                if (!std::exchange(swapped, true)) s.swap();
            };
            const std::function<void()> nothing = [] {};
            const auto outcome =
                road.run(s, when == When::before ? swapNow : nothing, when == When::during ? swapNow : nothing);
            EXPECT_TRUE(swapped);
            EXPECT_EQ(outcome.processed, 0);
            ASSERT_EQ(outcome.failureDetails.size(), 1U);
            EXPECT_NE(outcome.failureDetails.front().find(L("folder.fail.sourceChanged")), std::string::npos)
                << outcome.failureDetails.front();
            EXPECT_EQ(s.outsideNow(), before) << "nothing outside the chosen folder changed";
            EXPECT_EQ(s.trashed(), 0U);
            s.swapBack();
            EXPECT_EQ(test::readFile(s.sub / "b.jpg"), "duplicate bytes");
            EXPECT_TRUE(FolderReplacementJournal::entries(s.journal).empty());
        }
    }
}

// A swap of the sub-folder leaves a moment with no folder at all, or with a
// link to the outside, at the instant the Trash resolves its path; the
// folder is back before the outcome is decided. The copy is still in its
// place, so it "changed" (not "no longer there"), and nothing was trashed.
TEST(FolderPlace, ATrashCallThatFoundTheFolderAwayForAMomentReportsTheCopyChanged) {
    struct Case {
        std::string name;
        std::function<void(const Swappable&)> away;
    };
    const std::vector<Case> cases{
        {"no folder", [](const Swappable& s) { fs::rename(s.sub, s.root / "sub.real"); }},
        {"a link to the outside", [](const Swappable& s) { s.swap(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Swappable s;
        s.dir.write("chosen/a.jpg", "duplicate bytes");
        s.add("b.jpg", "duplicate bytes");
        const auto before = s.outsideNow();
        const auto scanned = s.scan();
        const TrashOperation inTheGap = [&](const fs::path& p) {
            c.away(s);
            auto trashed = s.trash()(p);
            if (fs::is_symlink(s.sub)) fs::remove(s.sub);
            fs::rename(s.root / "sub.real", s.sub);
            return trashed;
        };
        const auto outcome =
            trash({scanned.at("sub/b.jpg")}, {}, inTheGap, {{scanned.at("sub/b.jpg").url, scanned.at("a.jpg")}});
        EXPECT_EQ(outcome.processed, 0);
        ASSERT_EQ(outcome.failureDetails.size(), 1U);
        EXPECT_NE(outcome.failureDetails.front().find(L("folder.fail.sourceChanged")), std::string::npos)
            << outcome.failureDetails.front();
        EXPECT_EQ(s.trashed(), 0U);
        EXPECT_EQ(s.outsideNow(), before);
        EXPECT_EQ(test::readFile(s.sub / "b.jpg"), "duplicate bytes");
        EXPECT_EQ(std::distance(fs::directory_iterator(s.sub), fs::directory_iterator()), 1)
            << "no scratch folder left";
    }
}

// A racing process swaps the sub-folder for a link and back for as long as
// the duplicates are trashed: whichever it finds, no look-alike outside is
// ever trashed, and every copy is either trashed or "changed".
TEST(FolderPlace, DuplicatesTrashedWhileTheirFolderIsSwappedNeverReachOutside) {
    Swappable s;
    constexpr int kCopies = 300;
    std::vector<FolderMediaFile> copies;
    std::map<std::string, FolderMediaFile> keepers;
    for (int n = 0; n < kCopies; ++n) {
        const std::string bytes = "copy " + std::to_string(n);
        s.dir.write("chosen/" + test::numbered("k", n) + ".jpg", bytes);
        s.add(test::numbered("c", n) + ".jpg", bytes);
    }
    const auto scanned = s.scan();
    for (int n = 0; n < kCopies; ++n) {
        copies.push_back(scanned.at("sub/" + test::numbered("c", n) + ".jpg"));
        keepers.emplace(copies.back().url, scanned.at(test::numbered("k", n) + ".jpg"));
    }
    const auto before = s.outsideNow();

    std::atomic<int> flips{0};
    std::jthread racer([&](std::stop_token stop) {
        // Bounded by the trashing itself, which ends after kCopies items.
        while (!stop.stop_requested()) {
            s.swap();
            s.swapBack();
            flips.fetch_add(1);
        }
    });
    // The trashing starts once the racer runs: on a loaded machine the
    // racer's first turn could otherwise come only after the last copy.
    while (flips.load() == 0) std::this_thread::yield();
    const auto outcome = trash(copies, {}, s.trash(), keepers);
    racer.request_stop();
    racer.join();

    EXPECT_EQ(s.outsideNow(), before);
    EXPECT_EQ(outcome.processed + static_cast<int>(outcome.failed.size()), kCopies);
    EXPECT_EQ(s.trashed(), static_cast<std::size_t>(outcome.processed));
    for (const auto& detail : outcome.failureDetails)
        EXPECT_NE(detail.find(L("folder.fail.sourceChanged")), std::string::npos) << detail;
}

// A volume mounted inside the chosen folder is not offered by the scan, and
// a file whose folder had another volume mounted over it after the scan is
// "changed" and left alone. Skipped where no mount namespace can be had.
TEST(FolderPlace, MountsInsideTheChosenFolderAreNeitherListedNorCrossed) {
    Swappable s;
    s.add("b.jpg", "duplicate bytes");
    s.dir.write("chosen/a.jpg", "duplicate bytes");
    s.dir.mkdir("chosen/volume");
    const int rc = test::inOwnMountNamespace([&] {
        if (::mount("tmpfs", (s.root / "volume").c_str(), "tmpfs", 0, "size=1m") != 0) return 10;
        writeFile(s.root / "volume/p.jpg", jpeg(64, 3, 90));
        const auto scanned = s.scan();
        if (scanned.contains("volume/p.jpg")) return 1;
        if (!scanned.contains("sub/b.jpg")) return 2;
        // The outside folder bound over the sub-folder after the scan.
        if (::mount(s.outside.c_str(), s.sub.c_str(), nullptr, MS_BIND, nullptr) != 0) return 11;
        const auto outcome = trash({scanned.at("sub/b.jpg")}, {}, s.trash());
        if (outcome.processed != 0 || outcome.failed.size() != 1) return 3;
        if (test::readFile(s.outside / "b.jpg") != "duplicate bytes") return 4;
        return s.trashed() == 0 ? 0 : 5;
    });
    if (rc == test::kNoMountNamespace) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(rc, 0);
}

// The place itself: a link on the way or a path outside the root is
// "changed"; the root is taken as named, a final link is not a file.
TEST(FolderPlace, ReachRefusesLinksOnTheWayAndPathsOutsideTheRoot) {
    test::TempDir dir;
    dir.write("root/sub/f.jpg", "f");
    dir.write("elsewhere/f.jpg", "g");
    fs::create_directory_symlink(dir / "elsewhere", dir / "root/link");
    fs::create_symlink(dir / "elsewhere/f.jpg", dir / "root/sub/l.jpg");
    fs::create_directory_symlink(dir / "root", dir / "named-root");
    const std::string root = (dir / "root").string();

    const auto place = FolderPlace::reach(root, dir / "root/sub/f.jpg");
    ASSERT_TRUE(place);
    EXPECT_EQ(test::readFile(place->file()), "f");
    EXPECT_EQ(place->realFolder(), dir / "root/sub");
    EXPECT_TRUE(place->snapshot("f.jpg"));
    EXPECT_FALSE(place->snapshot("l.jpg")) << "a link is not a file";
    EXPECT_TRUE(FolderPlace::reach((dir / "named-root").string(), dir / "named-root/sub/f.jpg"));
    EXPECT_TRUE(FolderPlace::reach(root + "/", dir / "root/sub/f.jpg"));
    EXPECT_TRUE(FolderPlace::reach(root, dir / "root//sub/./f.jpg"));
    // A tool the cleanup runs (ffmpeg for some videos) reads the same file
    // through the held folder.
    ProcessRunner::Request cat;
    cat.executable = "cat";
    cat.arguments = {place->file().string()};
    const auto read = ProcessRunner::run(cat);
    ASSERT_TRUE(read && read->succeeded());
    EXPECT_EQ(read->standardOutput, "f");
    for (const fs::path& refused : {dir / "root/link/f.jpg", dir / "elsewhere/f.jpg", dir / "root/sub/../../x.jpg"}) {
        const auto reached = FolderPlace::reach(root, refused);
        ASSERT_FALSE(reached) << refused;
        EXPECT_EQ(reached.error().code, FolderPlace::changed) << refused;
    }
}

}  // namespace FolderPlaceTest
}  // namespace tessary

/*
 * Checks the two halves of replacing a video by its compressed copy: the comparison that decides
 * whether the copy may stand in for the original, and the exchange on disk. The comparison tests
 * call `check` on pairs of clips and read the verdict together with the logged reason. The
 * exchange tests build a `Replacement`, whose files and snapshots must agree when `commit` starts,
 * then make single steps fail or stop through `CommitOptions` and look at the files left. A
 * journal entry accompanies the exchange, and after a failed roll back or a simulated crash
 * `recover` uses it to put the original back.
 */
#include "core/folder/FolderVideoReplacement.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "core/folder/FolderReplacementJournal.h"
#include "core/folder/FolderVideoOriginalPolicy.h"
#include "core/i18n/Localization.h"
#include "core/media/ScratchSpace.h"
#include "support/OriginalAttributes.h"
#include "support/TempDir.h"
#include "support/media/ClipPatcher.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace FolderVideoReplacementTest {

namespace fs = std::filesystem;
using namespace FolderVideoReplacement;
using Kind = CommitError::Kind;

// Keeps the verdict and the log together because a mismatch may come with a logged reason or with
// none, and the tests tell the two apart.
struct Compared {
    Verdict verdict;
    std::vector<std::string> log;
};

// Runs `check` without a progress handler and gathers what it logs. The lines are copied out after
// `check` has returned, so they outlive the local sink.
Compared compare(const fs::path& original, const fs::path& output, std::stop_token stop = {}) {
    test::LogLines lines;
    const Verdict v = check(original, output, {}, stop, lines.sink());
    return {v, lines.lines};
}

TEST(FolderVideoValidation, ComparisonTable) {
    struct Case {
        const char* original;
        const char* output;
        Verdict verdict;
        std::string detail;  // the logged line ends with it; empty: no line
    };
    // The first row passes one and the same path twice, which is refused without a log line.
    // Channels may grow from mono to stereo but not shrink. In the `val-short.mp4` row the ends
    // differ by 2.000 - 1.967 = 0.033 s, one frame of 60 in two seconds, so the lost frame is what
    // gets reported and not the duration.
    const std::vector<Case> cases = {
        {"val-stereo.mp4", "val-stereo.mp4", Verdict::mismatch, ""},
        {"val-mono.mp4", "val-stereo.mp4", Verdict::passed, ""},
        {"val-stereo.mp4", "val-mono.mp4", Verdict::mismatch, "mismatch: audio channels 2 -> 1"},
        {"val-stereo.mp4", "val-short.mp4", Verdict::mismatch,
         "mismatch: video frames: 60 0.000-2.000 -> 59 0.000-1.967"},
        {"h264-aac.mp4", "hevc-hvc1.mp4", Verdict::mismatch, "mismatch: tracks: video 1 (1 shown) -> 1, audio 1 -> 0"},
        {"mjpeg-pcm.avi", "val-stereo.mp4", Verdict::unverifiable, "unverifiable: no decodable form of the original"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        // A private copy of the output, so that the original and the output
        // are two files even where the table names one clip twice.
        const fs::path output =
            std::string(c.original) == c.output ? test::testClip(c.output) : test::copyClip(dir, c.output);
        const auto got = compare(test::testClip(c.original), output);
        EXPECT_EQ(got.verdict, c.verdict) << c.original << " -> " << c.output;
        if (c.detail.empty()) {
            EXPECT_TRUE(got.log.empty()) << c.original << " -> " << c.output;
        } else {
            // An assertion and not an expectation, because `front()` on an empty log would be
            // undefined.
            ASSERT_EQ(got.log.size(), 1U) << c.original << " -> " << c.output;
            EXPECT_EQ(got.log.front(),
                      "FolderClean: validation[" + fs::path(c.original).filename().string() + "] " + c.detail);
        }
    }
}

TEST(FolderVideoValidation, DurationsBeyondAQuarterSecondDiffer) {
    const auto got = compare(test::testClip("val-stereo.mp4"), test::testClip("h264-aac.mp4"));
    EXPECT_EQ(got.verdict, Verdict::mismatch);
    ASSERT_EQ(got.log.size(), 1U);
    // Only the whole seconds of the two durations are matched, so the digits after the point are
    // free to vary.
    EXPECT_NE(got.log.front().find("mismatch: duration 2."), std::string::npos) << got.log.front();
    EXPECT_NE(got.log.front().find(" -> 3."), std::string::npos) << got.log.front();
}

TEST(FolderVideoValidation, ADamagedOriginalVouchesForNothing) {
    test::TempDir dir;
    const fs::path original = test::copyClip(dir, "val-mono.mp4");
    // The same pair passes in the comparison table when undamaged, so the one damaged sample
    // accounts for the verdict. The damage is done to a private copy because other tests share the
    // clip.
    test::damageSamples(original, test::ClipStream::video, {20});
    const auto got = compare(original, test::testClip("val-stereo.mp4"));
    EXPECT_EQ(got.verdict, Verdict::damagedSource);
    EXPECT_EQ(got.log,
              std::vector<std::string>{"FolderClean: validation[val-mono.mp4] damagedSource: stream integrity"});
}

// Both links have a path of their own yet lead to the original's data, so comparing paths as text
// would not catch them. The empty log separates this refusal from a difference found in the
// content.
TEST(FolderVideoValidation, TheSameFileThroughALinkIsNeverItsOwnCopy) {
    test::TempDir dir;
    const fs::path original = test::copyClip(dir, "val-stereo.mp4");
    fs::create_symlink(original, dir / "link.mp4");
    fs::create_hard_link(original, dir / "hard.mp4");
    for (const auto* name : {"link.mp4", "hard.mp4"}) {
        const auto got = compare(original, dir / name);
        EXPECT_EQ(got.verdict, Verdict::mismatch) << name;
        EXPECT_TRUE(got.log.empty()) << name;
    }
}

TEST(FolderVideoValidation, ProgressRisesToOneAndAStopEndsQuietly) {
    std::vector<double> seen;
    const auto verdict = check(
        test::testClip("val-mono.mp4"), test::testClip("val-stereo.mp4"), [&seen](double f) { seen.push_back(f); }, {},
        SystemLog::discard());
    EXPECT_EQ(verdict, Verdict::passed);
    ASSERT_FALSE(seen.empty());
    // Equal neighbours count as sorted, so a value may be reported twice but may not fall back.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);

    std::stop_source stop;
    stop.request_stop();
    // This pair passed a moment ago without a stop, so the mismatch here stems from the stop
    // alone: an unfinished comparison must not count as passed.
    const auto stopped = compare(test::testClip("val-mono.mp4"), test::testClip("val-stereo.mp4"), stop.get_token());
    EXPECT_EQ(stopped.verdict, Verdict::mismatch);
    EXPECT_TRUE(stopped.log.empty());
}

TEST(FolderVideoValidation, APurgeNeverRemovesTheOutputWhileItIsCompared) {
    test::TempDir dir;
    const fs::path output = dir / ScratchSpace::tempName();
    fs::copy_file(test::testClip("val-stereo.mp4"), output);
    // Makes the file look three hours old, since a fresh temporary file could survive the purge
    // merely by its age and the test would prove nothing.
    fs::last_write_time(output, fs::last_write_time(output) - std::chrono::hours(3));
    std::size_t purged = 0;
    bool purgedOnce = false;
    // The progress handler gives the test control while `check` is still running. `std::exchange`
    // returns the old flag and sets it, so only the first report starts a purge.
    const auto verdict = check(test::testClip("val-mono.mp4"), output, [&](double) {
        if (!std::exchange(purgedOnce, true)) purged = ScratchSpace::purgeStale(dir.path());
    });
    EXPECT_TRUE(purgedOnce);
    EXPECT_EQ(purged, 0U);
    EXPECT_EQ(verdict, Verdict::passed);
    // Removing one file now shows that its name and age did qualify it, so the zero above was due
    // to the comparison in progress.
    EXPECT_EQ(ScratchSpace::purgeStale(dir.path()), 1U) << "free to go once the check is over";
}

TEST(FolderVideoValidation, WeightsFollowPictureArea) {
    // A video track weighs its pixels: 1920 x 1080 = 2,073,600 and 1280 x 720 = 921,600. Each
    // track without a picture gets 41,472 here, one fiftieth of the larger area, so it still moves
    // the progress a little. With no video track at all the weight is 1 and the total stays above
    // zero.
    const auto w = progressWeights({{true, 1920, 1080}, {true, 1280, 720}, {false, 0, 0}, {false, 0, 0}});
    EXPECT_EQ(w, (std::vector<double>{2'073'600, 921'600, 41'472, 41'472}));
    EXPECT_EQ(progressWeights({{false, 0, 0}}), std::vector<double>{1});
}

TEST(FolderVideoValidation, VerdictTexts) {
    EXPECT_FALSE(failureReason(Verdict::passed));
    EXPECT_EQ(failureReason(Verdict::damagedSource), L("folder.video.validationDamaged"));
    EXPECT_EQ(failureReason(Verdict::unverifiable), L("folder.video.validationUnverifiable"));
    EXPECT_EQ(failureReason(Verdict::mismatch), L("folder.video.validationFailed"));
}

TEST(FolderVideoOriginalPolicy, ReadFromTheSetting) {
    MemorySettings settings;
    EXPECT_EQ(preferredFolderVideoOriginalPolicy(settings), FolderVideoOriginalPolicy::trash);
    settings.setValue("folder.video.deleteValidatedOriginal", true);
    EXPECT_EQ(preferredFolderVideoOriginalPolicy(settings), FolderVideoOriginalPolicy::deleteAfterValidation);
    // A value of the wrong type counts like a missing one, so only a real boolean true selects the
    // deletion of originals.
    settings.setValue("folder.video.deleteValidatedOriginal", std::string("yes"));
    EXPECT_EQ(preferredFolderVideoOriginalPolicy(settings), FolderVideoOriginalPolicy::trash);
}

// A folder with an original video and its smaller validated copy, and a
// journal of its own.
struct Replacement {
    test::TempDir dir;
    fs::path original;
    fs::path output;
    // `dir` has to be declared before this member, because members are initialized in order of
    // declaration and this path is built from it. The journal lies outside `videos`, so `names()`
    // does not list it.
    fs::path journal = dir / "data/pending-replacements.json";
    VideoFileSnapshot originalSnapshot;
    VideoFileSnapshot outputSnapshot;

    // The contents differ in letter and length, 1000 times 'o' against 400 times 'n', so a test
    // can tell which file stands under a name. The snapshots come last: backdating the original
    // after its capture would make it look changed to `commit`. The output keeps its name whatever
    // the original is called.
    explicit Replacement(std::string_view name = "clip.mov") {
        original = dir.write("videos/" + std::string(name), std::string(1000, 'o'));
        test::backdate(original);
        output = dir.write("videos/.morvanta-tmp-out.mov", std::string(400, 'n'));
        originalSnapshot = *VideoFileSnapshot::capture(original);
        outputSnapshot = *VideoFileSnapshot::capture(output);
    }
    // Overwrites the journal in the options, so a test cannot write to any other. Without `ext`
    // the output takes the original's own name; with it, the name gets the new extension.
    std::expected<void, CommitError> commit(CommitOptions options = {}, std::optional<std::string> ext = {},
                                            std::stop_token stop = {}) {
        options.journal = journal;
        return FolderVideoReplacement::commit(original, output, originalSnapshot, outputSnapshot, ext, options, stop);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& p : test::filesIn(dir / "videos")) out.push_back(p.filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// EIO serves as a recognizable code: a test can check that the injected error reaches the caller
// unchanged.
Error failed(const fs::path& p) { return Error::fromErrno(EIO, "injected", p.string()); }

TEST(FolderVideoCommit, TheOutputTakesTheNameAndTheOriginalIsGone) {
    Replacement r;
    std::size_t notedDuringRemoval = 0;
    CommitOptions options;
    // Stands in for the removal of the backup and so sees the moment when both moves are done. The
    // entry must still exist then, as a crash at this point has to be recoverable. `rfind` with
    // position 0 tests for a prefix.
    options.remove = [&](const fs::path& p) -> std::expected<void, Error> {
        notedDuringRemoval = FolderReplacementJournal::entries(r.journal).size();
        EXPECT_EQ(p.filename().string().rfind("Morvanta-Original-", 0), 0U);
        EXPECT_EQ(p.extension(), ".mov");
        fs::remove(p);
        return {};
    };
    ASSERT_TRUE(r.commit(options));
    EXPECT_EQ(r.names(), std::vector<std::string>{"clip.mov"});
    EXPECT_EQ(test::readFile(r.original), std::string(400, 'n'));
    // The copy was written later, so these attributes must have been carried over from the
    // original.
    test::expectBackdated(r.original);
    EXPECT_EQ(notedDuringRemoval, 1U);
    EXPECT_TRUE(FolderReplacementJournal::entries(r.journal).empty());
}

TEST(FolderVideoCommit, AnAviOriginalBecomesAnMp4BesideIt) {
    Replacement r("clip.avi");
    r.dir.write("videos/clip.mp4", "someone else's");
    ASSERT_TRUE(r.commit({}, std::string("mp4")));
    // `clip.mp4` belongs to another file and must not be overwritten, so the copy moves on to the
    // suffix -1, while `clip.avi` is gone.
    EXPECT_EQ(r.names(), (std::vector<std::string>{"clip-1.mp4", "clip.mp4"}));
    EXPECT_EQ(test::readFile(r.dir / "videos/clip-1.mp4"), std::string(400, 'n'));
    test::expectBackdated(r.dir / "videos/clip-1.mp4");
}

// A name the volume cannot hold is said to be too long, not taken.
TEST(FolderVideoCommit, ANameTooLongForTheVolumeSaysSo) {
    // 251 characters and ".avi" make 255, the usual limit for one file name. The ".mp4" name is
    // just as long but taken, and adding "-1" would need 257.
    const std::string base(251, 'n');
    Replacement r(base + ".avi");
    r.dir.write("videos/" + base + ".mp4", "someone else's");
    const auto result = r.commit({}, std::string("mp4"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::fileSystem);
    EXPECT_EQ(result.error().localizedDescription(), L("folder.fail.fs.nameTooLong"));
    EXPECT_EQ(test::readFile(r.original), std::string(1000, 'o'));
}

TEST(FolderVideoCommit, RefusalsMoveNothing) {
    {
        Replacement r;
        fs::remove(r.output);
        fs::create_hard_link(r.original, r.output);
        r.outputSnapshot = *VideoFileSnapshot::capture(r.output);
        // With 10 against 1000 bytes, comparing the snapshot sizes alone would let this pair
        // through, although both names lead to one file.
        r.outputSnapshot.size = 10;  // even a snapshot claiming a smaller file
        const auto result = r.commit();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Kind::changed);
    }
    {
        Replacement r;
        fs::resize_file(r.output, 1000);
        // Captured again after the resize, so the snapshot fits the file and the refusal rests on
        // 1000 not being less than 1000.
        r.outputSnapshot = *VideoFileSnapshot::capture(r.output);
        EXPECT_EQ(r.commit().error().kind, Kind::changed) << "not smaller";
    }
    {
        Replacement r;
        // The temporary stream closes at the end of the statement, so the seven added bytes are on
        // disk before `commit` compares the original with its older snapshot.
        std::ofstream(r.original, std::ios::app) << "touched";
        EXPECT_EQ(r.commit().error().kind, Kind::changed);
        EXPECT_EQ(r.names(), (std::vector<std::string>{".morvanta-tmp-out.mov", "clip.mov"}));
        EXPECT_TRUE(FolderReplacementJournal::entries(r.journal).empty());
    }
    {
        Replacement r;
        std::stop_source stop;
        stop.request_stop();
        EXPECT_EQ(r.commit({}, {}, stop.get_token()).error().kind, Kind::cancelled);
    }
}

TEST(FolderVideoCommit, InjectedFailuresRestoreTheOriginal) {
    // The removal of the backup fails.
    {
        Replacement r;
        CommitOptions options;
        // By the time the backup is to be removed both moves are done, so the roll back has to
        // return the copy to its temporary name and then the original to its own. Two names at the
        // end mean that no backup stayed behind.
        options.remove = [](const fs::path& p) -> std::expected<void, Error> { return std::unexpected(failed(p)); };
        const auto result = r.commit(options);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Kind::fileSystem);
        EXPECT_EQ(result.error().error->code, EIO);
        EXPECT_EQ(test::readFile(r.original), std::string(1000, 'o'));
        EXPECT_EQ(test::readFile(r.output), std::string(400, 'n'));
        EXPECT_EQ(r.names().size(), 2U);
    }
    // The move of the output fails.
    {
        Replacement r;
        CommitOptions options;
        // Fails only for the output. The original's move to the backup name and its way back use
        // the same hook and must work, or the roll back would fail too.
        options.move = [&](const fs::path& from, const fs::path& to) -> std::expected<void, Error> {
            // The steps name the files through the folder they reached.
            if (from.filename() == r.output.filename()) return std::unexpected(failed(from));
            fs::rename(from, to);
            return {};
        };
        EXPECT_EQ(r.commit(options).error().kind, Kind::fileSystem);
        EXPECT_EQ(test::readFile(r.original), std::string(1000, 'o'));
        EXPECT_EQ(r.names().size(), 2U);
    }
    // Cancelled between the two moves.
    {
        Replacement r;
        std::stop_source stop;
        CommitOptions options;
        // The stop is requested as soon as the first move is done. The roll back then runs with
        // the stop already set and must finish regardless, as the contents checked below show.
        options.move = [&](const fs::path& from, const fs::path& to) -> std::expected<void, Error> {
            fs::rename(from, to);
            stop.request_stop();
            return {};
        };
        EXPECT_EQ(r.commit(options, {}, stop.get_token()).error().kind, Kind::cancelled);
        EXPECT_EQ(test::readFile(r.original), std::string(1000, 'o'));
        EXPECT_EQ(test::readFile(r.output), std::string(400, 'n'));
    }
}

TEST(FolderVideoCommit, AFailedRollBackNamesTheBackup) {
    Replacement r;
    int moves = 0;
    CommitOptions options;
    options.move = [&](const fs::path& from, const fs::path& to) -> std::expected<void, Error> {
        // Only the first move, original to backup, succeeds. Both the output's move and the
        // attempt to bring the original back fail, which leaves the original's data under the
        // backup name alone; the error therefore has to carry that path.
        if (++moves == 1) {
            fs::rename(from, to);
            return {};
        }
        return std::unexpected(failed(from));
    };
    const auto result = r.commit(options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::originalRetained);
    const fs::path backup = result.error().backupPath;
    EXPECT_EQ(backup.parent_path(), r.original.parent_path());
    EXPECT_EQ(test::readFile(backup), std::string(1000, 'o'));
    EXPECT_EQ(result.error().localizedDescription(), L("folder.video.originalRetained", backup.string()));
    EXPECT_NE(result.error().localizedDescription().find(backup.string()), std::string::npos);

    // The note stays, and the next start puts the original back.
    const auto recovered = FolderReplacementJournal::recover(r.journal);
    // `recover` receives just the journal and none of the failing hooks, so its moves can succeed.
    ASSERT_EQ(recovered.size(), 1U);
    EXPECT_EQ(recovered.front().result, FolderReplacementJournal::Recovered::Result::restored);
    EXPECT_EQ(test::readFile(r.original), std::string(1000, 'o'));
    EXPECT_TRUE(FolderReplacementJournal::entries(r.journal).empty());
}

TEST(FolderVideoCommit, RecoveryUndoesAReplacementACrashInterrupted) {
    // The state a crash between the output's move and the backup's removal
    // leaves: the original under its backup name, the copy under its name.
    Replacement r;
    const fs::path backup = r.dir / "videos/Morvanta-Original-5D1A2C3B-0000-4000-8000-000000000001.mov";
    FolderReplacementJournal::Entry note;
    note.id = "1";
    note.original = r.original;
    note.backup = backup;
    note.destination = r.original;
    note.output = r.output;
    note.root = r.dir.path();
    // Renaming within a volume keeps inode and device, so the numbers captured before still fit
    // the file once it has its backup name.
    note.inode = r.originalSnapshot.inode;
    note.device = r.originalSnapshot.device;
    ASSERT_TRUE(FolderReplacementJournal::add(r.journal, note));
    // The original has to leave its name first; the other way round the second rename would
    // overwrite it with the copy.
    fs::rename(r.original, backup);
    fs::rename(r.output, r.original);

    const auto recovered = FolderReplacementJournal::recover(r.journal);
    ASSERT_EQ(recovered.size(), 1U);
    EXPECT_EQ(recovered.front().original, r.original);
    EXPECT_EQ(recovered.front().result, FolderReplacementJournal::Recovered::Result::restored);
    EXPECT_EQ(test::readFile(r.original), std::string(1000, 'o'));
    // The copy is moved back to its temporary name and not deleted, so undoing the exchange loses
    // neither file.
    EXPECT_EQ(test::readFile(r.output), std::string(400, 'n'));
    EXPECT_FALSE(fs::exists(backup));
    // Once its last entry is settled the journal file itself disappears, and a second recovery
    // finds nothing to do.
    EXPECT_FALSE(fs::exists(r.journal));
    EXPECT_TRUE(FolderReplacementJournal::recover(r.journal).empty()) << "nothing left to undo";
}

}  // namespace FolderVideoReplacementTest
}  // namespace tessary

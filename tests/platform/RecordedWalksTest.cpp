/*
 * Compares replays of a recorded folder with fresh walks of the disk. A walk of either kind is
 * turned into a list of text lines plus its summary, so that two walks are equal only if they told
 * the same entries and errors in the same order. The recording is made by the first walk that
 * needs it and shared by later ones, which recordedCount checks. When it cannot answer, walk
 * returns an empty value and walkFolder reads the disk instead. The remaining tests vary the
 * conditions: depth, cancellation, threads, permissions and mounts.
 */
#include "platform/RecordedWalks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/DeepChain.h"
#include "support/MountNamespace.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace tessary {
namespace RecordedWalksTest {
namespace fs = std::filesystem;
using FileWalker::Options;
using FileWalker::Outcome;
using FileWalker::WalkAction;

// Loops, links out of the tree, hard links in two folders, hidden entries, a
// package, odd names, and enough folders below the second level that the
// recording splits into many walks.
void buildTree(const test::TempDir& dir) {
    dir.write("root/a.txt", std::string(100, 'a'));
    dir.write("root/sub/b.bin", std::string(5000, 'b'));
    fs::create_hard_link(dir / "root/a.txt", dir / "root/sub/hard");
    // This link leads back to its own folder and the next one to the parent, so a walk that
    // followed links would not end by itself.
    fs::create_directory_symlink(".", dir / "root/loop");
    fs::create_directory_symlink("..", dir / "root/sub/up");
    fs::create_directory_symlink("/", dir / "root/toRoot");
    fs::create_symlink("nowhere", dir / "root/dangling");
    dir.write("root/.hidden/x/y/z", "h");
    // The suffix is in upper case, so recognizing the package must not depend on case.
    dir.write("root/My.APP/Contents/MacOS/tool", "t");
    dir.write("root/new\nline", "n");
    dir.write("root/bad\xFF\xFEname", "u");
    dir.write("root/deep/1/2/3/file", "d");
    // Makes 48 folders with one file each. Sizes run from 0 for a = b = 0, an empty file, up to 14
    // for a = 11 and b = 3.
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < 4; ++b)
            dir.write("root/wide/" + std::to_string(a) + "/" + std::to_string(b) + "/f", std::string(a + b, 'w'));
}

// Everything a walk tells, in the order it tells it.
struct Told {
    std::vector<std::string> lines;
    std::optional<FileWalker::Summary> summary;
    bool operator==(const Told& o) const {
        // Lines are compared first, then whether both walks ended with a summary. Two failed walks
        // are equal when their lines agree.
        if (lines != o.lines || summary.has_value() != o.summary.has_value()) return false;
        return !summary || (summary->outcome == o.summary->outcome && summary->entries == o.summary->entries &&
                            summary->errors == o.summary->errors);
    }
};

using Walk = std::function<std::expected<FileWalker::Summary, Error>(const std::string&, const FileWalker::Visitor&,
                                                                     const FileWalker::ErrorHandler&, const Options&)>;

// `stopAt`: the visitor answers stop at that entry. With `skipping`, hidden
// folders and packages are skipped.
Told tell(const Walk& how, const fs::path& root, bool skipping, const Options& options = {},
          std::size_t stopAt = std::numeric_limits<std::size_t>::max()) {
    Told t;
    auto r = how(
        root.string(),
        [&](const FileWalker::Entry& e) {
            const struct stat& st = *e.stat;
            // Depth, path, name, type, sizes, inode, device and the main stat fields go into one
            // string, so a difference in any of them makes the walks unequal and can be read in
            // the output.
            std::string line = std::to_string(e.depth) + " " + std::string(e.path) + " " + std::string(e.name) + " " +
                               std::to_string(static_cast<int>(e.type)) + " " + std::to_string(e.logicalSize) + " " +
                               std::to_string(e.allocatedSize) + " " + std::to_string(e.inode) + " " +
                               std::to_string(e.device) + " " + std::to_string(st.st_nlink) + " " +
                               std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                               std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_uid) +
                               (e.isHidden ? " hidden" : "") + (e.isPackage ? " package" : "");
            // The follow-up call the entry allows reaches the same entry.
            struct stat again {};
            // Tried inside the callback, while the walk is at this entry. The disk walk is
            // expected to add no such mark, so a replay handing out a wrong descriptor or name
            // compares unequal.
            if (::fstatat(e.parentFd, e.atName, &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_ino != e.inode)
                line += " bad-descriptor";
            t.lines.push_back(std::move(line));
            // Error lines are in the same list, so stopAt counts them as well as entries.
            if (t.lines.size() == stopAt) return WalkAction::stop;
            return skipping && (e.isHidden || e.isPackage) ? WalkAction::skipDescendants : WalkAction::proceed;
        },
        [&](const Error& e) {
            t.lines.push_back("error " + std::to_string(e.code) + " " + e.message + " " + e.path);
            // Going on after an error lets the rest of the tree be compared too.
            return WalkAction::proceed;
        },
        options);
    // A walk that failed as a whole leaves the summary empty, which the comparison takes into
    // account.
    if (r) t.summary = *r;
    return t;
}

// The reference side of the comparisons: a plain walk with nothing recorded.
Walk fromDisk() {
    return [](const std::string& root, const FileWalker::Visitor& visit, const FileWalker::ErrorHandler& onError,
              const Options& options) { return FileWalker::walk(root, visit, onError, options); };
}

// A replay; fails the test when the recording cannot show `root`.
Walk replayed(const RecordedWalks& walks) {
    return [&walks](const std::string& root, const FileWalker::Visitor& visit, const FileWalker::ErrorHandler& onError,
                    const Options& options) -> std::expected<FileWalker::Summary, Error> {
        // There are two layers here: the outer value says whether the recording could answer at
        // all, the inner one is the result of the walk, which may itself be an error.
        auto r = walks.walk(root, visit, onError, options);
        if (!r) {
            // Falling back to the disk here would make the comparison succeed without any replay,
            // so a refusal has to show up as a failure.
            ADD_FAILURE() << "not replayed: " << root;
            return std::unexpected(Error::other("not replayed", root));
        }
        return std::move(*r);
    };
}

// The walks of a table of roots, options and visitors.
std::vector<std::string> mismatches(const RecordedWalks& walks, const test::TempDir& dir,
                                    const std::vector<std::string>& roots) {
    // Collects a label for each combination that differs, so that a failed check names the cases.
    // Every root is tried with 5 depths, 2 file system settings and 2 visitors, 20 pairs of walks.
    std::vector<std::string> out;
    for (const auto& rel : roots) {
        for (int maxDepth : {std::numeric_limits<int>::max(), 0, 1, 2, 3}) {
            for (bool oneFileSystem : {false, true}) {
                for (bool skipping : {false, true}) {
                    const Options options{.maxDepth = maxDepth, .oneFileSystem = oneFileSystem};
                    if (!(tell(replayed(walks), dir / rel, skipping, options) ==
                          tell(fromDisk(), dir / rel, skipping, options)))
                        out.push_back(rel + " depth " + std::to_string(maxDepth) + " one " +
                                      std::to_string(oneFileSystem) + " skipping " + std::to_string(skipping));
                }
            }
        }
    }
    return out;
}

// Starting points inside the one recorded folder: the folder itself, folders at several depths, a
// plain file, links, a package and a hidden folder. With 20 pairs each, the 11 roots make 220
// comparisons.
const std::vector<std::string> kRoots = {"root",          "root/sub",      "root/wide",    "root/wide/3",
                                         "root/wide/3/1", "root/deep/1/2", "root/a.txt",   "root/loop",
                                         "root/My.APP",   "root/.hidden",  "root/dangling"};

TEST(RecordedWalks, ReplaysTellExactlyWhatTheDiskWalkTells) {
    test::TempDir dir;
    buildTree(dir);
    RecordedWalks walks({(dir / "root").string()});
    EXPECT_EQ(mismatches(walks, dir, kRoots), std::vector<std::string>{});
    // The folder was walked from the disk once for all those walks.
    EXPECT_EQ(walks.recordedCount(), 1u);

    // A visitor's stop ends the replay where it ends the disk walk.
    for (std::size_t at : {1u, 2u, 7u, 30u}) {
        EXPECT_TRUE(tell(replayed(walks), dir / "root", false, {}, at) == tell(fromDisk(), dir / "root", false, {}, at))
            << at;
    }
}

TEST(RecordedWalks, WhatTheRecordingCannotShowIsWalkedOnTheDisk) {
    test::TempDir dir;
    buildTree(dir);
    dir.write("other/f", "f");
    // The second folder is to be recorded as well but does not exist, so asking for it must come
    // back empty.
    RecordedWalks walks({(dir / "root").string(), (dir / "absent").string()});
    const auto nothing = [](const FileWalker::Entry&) { return WalkAction::proceed; };
    // These lie outside the recorded folders, lead through a link, are not written in plain form
    // ("..", a double slash), or name nothing that exists. "rootless" begins with the same letters
    // as "root" without being below it, so comparing bare prefixes would be wrong.
    for (const char* rel : {"other", "root/loop/sub", "root/toRoot/tmp", "root/sub/../a.txt", "root//sub", "root/none",
                            "root/a.txt/x", "absent", "absent/x", "rootless"}) {
        EXPECT_FALSE(walks.walk((dir / rel).string(), nothing).has_value()) << rel;
    }
    // walkFolder then goes to the disk, and tells what the disk tells.
    const Walk viaFolder = [&walks](const std::string& root, const FileWalker::Visitor& visit,
                                    const FileWalker::ErrorHandler& onError, const Options& options) {
        return RecordedWalks::walkFolder(&walks, root, visit, onError, options);
    };
    // One folder outside the recording, one reached through a link and one that is recorded: the
    // caller cannot tell which source was used.
    for (const char* rel : {"other", "root/loop/sub", "root/sub"}) {
        EXPECT_TRUE(tell(viaFolder, dir / rel, false) == tell(fromDisk(), dir / rel, false)) << rel;
    }
    // Going to the disk does not help with a missing folder, so here the result is the error of
    // the walk itself.
    EXPECT_FALSE(RecordedWalks::walkFolder(&walks, (dir / "absent").string(), nothing).has_value());
}

TEST(RecordedWalks, AChainDeeperThanTheStackIsReplayed) {
    test::TempDir dir(test::DeepChain::scratchFolder());
    // At 20,000 levels, code that recursed once per folder could exhaust the stack, both while
    // recording and while replaying.
    test::DeepChain chain(dir / "root/chain", 20000);
    RecordedWalks walks({(dir / "root").string()});
    struct Counted {
        std::uint64_t files = 0;
        int deepest = 0;
        std::uint64_t entries = 0;
    };
    const auto count = [](Counted& c) {
        return [&c](const FileWalker::Entry& e) {
            // Adds one for a file and nothing otherwise.
            c.files += e.isFile();
            c.deepest = std::max(c.deepest, e.depth);
            return WalkAction::proceed;
        };
    };
    Counted replay, disk;
    auto r = walks.walk((dir / "root").string(), count(replay));
    auto d = FileWalker::walk((dir / "root").string(), count(disk));
    // The replay has two layers to check, that it was possible and that it succeeded; the disk
    // walk has only the second.
    ASSERT_TRUE(r.has_value() && r->has_value() && d.has_value());
    EXPECT_EQ((*r)->outcome, Outcome::completed);
    EXPECT_EQ((*r)->entries, d->entries);
    EXPECT_EQ(replay.files, static_cast<std::uint64_t>(chain.files()));
    EXPECT_EQ(replay.files, disk.files);
    EXPECT_EQ(replay.deepest, disk.deepest);
    // The chain starts below "root", so its end lies deeper than its own number of levels.
    EXPECT_GT(replay.deepest, chain.levels());
}

// A recording cut short is never replayed: the walks go to the disk.
TEST(RecordedWalks, ACancelledRecordingIsNotUsed) {
    test::TempDir dir;
    buildTree(dir);
    RecordedWalks walks({(dir / "root").string()});
    std::stop_source stop;
    stop.request_stop();
    const auto nothing = [](const FileWalker::Entry&) { return WalkAction::proceed; };
    // The stop is already requested when this first walk would make the recording, so the
    // recording is incomplete and the answer is empty.
    EXPECT_FALSE(walks.walk((dir / "root").string(), nothing, {}, {}, stop.get_token()).has_value());
    // Even without a stop the later call gets nothing: the failed attempt is remembered and not
    // repeated, and it is the one counted below.
    EXPECT_FALSE(walks.walk((dir / "root").string(), nothing).has_value());
    EXPECT_EQ(walks.recordedCount(), 1u);
    // A replay that is cancelled ends as the disk walk does.
    RecordedWalks fresh({(dir / "root").string()});
    ASSERT_TRUE(fresh.walk((dir / "root").string(), nothing).has_value());
    // Here the recording is complete and only the replay is stopped. The answer is then a summary
    // with outcome cancelled and no entries, not an empty value that would send the caller to the
    // disk.
    auto cancelled = fresh.walk((dir / "root").string(), nothing, {}, {}, stop.get_token());
    ASSERT_TRUE(cancelled.has_value() && cancelled->has_value());
    EXPECT_EQ((*cancelled)->outcome, Outcome::cancelled);
    EXPECT_EQ((*cancelled)->entries, 0u);
}

// Readers asking for the same folder at once share one recording.
TEST(RecordedWalks, ConcurrentReadersShareOneRecording) {
    test::TempDir dir;
    buildTree(dir);
    RecordedWalks walks({(dir / "root").string()});
    const Told expected = tell(fromDisk(), dir / "root/wide", false);
    // One slot per reader, sized beforehand, so each thread writes its own element and needs no
    // lock.
    std::vector<Told> told(6);
    {
        // Leaving the block joins the threads, so the results are read only after they are
        // complete.
        std::vector<std::jthread> readers;
        for (auto& t : told) readers.emplace_back([&] { t = tell(replayed(walks), dir / "root/wide", false); });
    }
    for (const auto& t : told) EXPECT_TRUE(t == expected);
    EXPECT_EQ(walks.recordedCount(), 1u);
}

// Unreadable folders give the same errors in the same places.
TEST(RecordedWalks, UnreadableFoldersGiveTheSameErrors) {
    test::TempDir dir;
    buildTree(dir);
    // Mode 0 takes away both listing and entering, at different depths of the tree.
    for (const char* rel : {"root/wide/3", "root/wide/7/2", "root/sub"}) ::chmod((dir / rel).c_str(), 0);
    ::chmod((dir / "root/wide/9").c_str(), 0444);  // listable, not enterable
    ::chmod((dir / "root/deep/1").c_str(), 0111);  // enterable, not listable
    // Permission bits do not hold back root, so the walks have to run as an ordinary user. The
    // function reports by number: 77 if that user cannot walk the tree, 1 if a replay differs, 2
    // if there was more or less than one recording.
    const int rc = test::runUnprivileged(dir / "root", [&] {
        if (!tell(fromDisk(), dir / "root", false).summary) return 77;
        RecordedWalks walks({(dir / "root").string()});
        if (!mismatches(walks, dir, {"root", "root/wide", "root/wide/9", "root/deep"}).empty()) return 1;
        return walks.recordedCount() == 1 ? 0 : 2;
    });
    // 77 comes from the function above, while 250 can only come from the helper that runs it. Both
    // mean that the conditions were not met, not that a replay was wrong.
    if (rc == 77 || rc == 250) GTEST_SKIP() << "cannot walk as an unprivileged user";
    EXPECT_EQ(rc, 0);
}

// Another file system and a bind mount inside the tree, at and below the
// depth where the recording splits: replays with and without oneFileSystem
// tell what the disk walks tell.
TEST(RecordedWalks, MountsAreTreatedAsTheDiskWalkTreatsThem) {
    test::TempDir dir;
    buildTree(dir);
    test::prepareWalkMounts(dir.path());
    // The mounts are made in a namespace of their own, so the rest of the system does not see
    // them. The recording is made inside it too, after mounting, or it would show the tree without
    // the mounts.
    const int rc = test::inOwnMountNamespace([&] {
        if (!test::mountWalkMounts(dir.path())) return 77;
        RecordedWalks walks({(dir / "root").string()});
        const auto wrong = mismatches(walks, dir, {"root", "root/wide", "root/wide/6", "root/tm1"});
        return wrong.empty() ? 0 : 1;
    });
    // Mounting may not be permitted here, in which case the test is skipped instead of failed.
    if (rc == 77) GTEST_SKIP() << "cannot mount in a namespace of its own";
    EXPECT_EQ(rc, 0);
}

}  // namespace RecordedWalksTest
}  // namespace tessary

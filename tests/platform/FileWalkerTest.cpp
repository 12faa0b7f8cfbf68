/*
 * Runs the serial, parallel and unordered directory walks and the size measurement over real
 * temporary trees. The serial tests collect entries in a map keyed by relative path and check them
 * against a shared fixture. The comparison tests turn each walk into a list of text lines and take
 * the serial walk as the reference: the parallel walk must match it line by line, the unordered
 * one after sorting. Tests that need an unprivileged user or a mount are skipped where the machine
 * offers none.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/FileWalker.h"
#include "support/DeepChain.h"
#include "support/MountNamespace.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace tessary {
namespace FileWalkerTest {
namespace fs = std::filesystem;
using FileWalker::EntryType;
using FileWalker::WalkAction;

// The parts of an entry kept after the visit, copied as plain values. The path serves as the key
// of the map, and the descriptor is not kept.
struct Seen {
    EntryType type;
    int depth;
    bool hidden;
    bool package;
    std::uint64_t logical;
};

// Since the entries are keyed by path, a path visited twice would fill one slot only. The count in
// the summary is what can reveal such a repeat.
struct Collected {
    std::map<std::string, Seen> entries;  // path relative to the root ("" for the root)
    std::vector<Error> errors;
    FileWalker::Summary summary;
};

// Walks serially and records each entry before asking decide, so an entry answered with
// skipDescendants or stop is still in the map. Errors are recorded and the walk goes on past them.
Collected collect(const fs::path& root, const FileWalker::Options& options = {},
                  std::function<WalkAction(const FileWalker::Entry&)> decide = {}) {
    Collected c;
    const std::string base = root.string();
    auto visit = [&](const FileWalker::Entry& e) {
        // Cuts the root and one separator off the path: with the root "/t/root" the first 8
        // characters go and "/t/root/a.txt" becomes "a.txt". A root that ends in a slash already
        // holds its separator. The root's own path can be shorter than the cut, and the min keeps
        // substr from throwing there.
        const std::size_t skip = base.size() + (base.ends_with('/') ? 0 : 1);
        std::string rel(e.path.substr(std::min(e.path.size(), skip)));
        if (e.path == base) rel.clear();
        c.entries[rel] = Seen{e.type, e.depth, e.isHidden, e.isPackage, e.logicalSize};
        // An empty std::function tests as false, so without a decider the walk enters everything.
        return decide ? decide(e) : WalkAction::proceed;
    };
    auto onError = [&](const Error& e) {
        c.errors.push_back(e);
        return WalkAction::proceed;
    };
    auto r = FileWalker::walk(base, visit, onError, options);
    // An ASSERT macro returns without a value and would not compile in a function that returns
    // Collected. Hence the EXPECT, and the separate test before the result is read.
    EXPECT_TRUE(r.has_value());
    if (r) c.summary = *r;
    return c;
}

// The fixture every walk test shares: loops, links out of the tree, hard
// links, a package, hidden entries and names no text encoding likes.
void buildTree(const test::TempDir& dir) {
    // The sizes 100 and 5000 matter to the measuring test, which adds them to the five one-byte
    // files below.
    dir.write("root/a.txt", std::string(100, 'a'));
    dir.write("root/sub/b.bin", std::string(5000, 'b'));
    // A second name for the inode of a.txt: a walk shows both names, a measurement counts the file
    // once.
    fs::create_hard_link(dir / "root/a.txt", dir / "root/sub/hard");
    // Followed, this link and "up" would lead back into the tree without end, and "toRoot" would
    // lead out of it over the whole machine.
    fs::create_directory_symlink(".", dir / "root/loop");
    fs::create_directory_symlink("..", dir / "root/sub/up");
    fs::create_directory_symlink("/", dir / "root/toRoot");
    fs::create_symlink("nowhere", dir / "root/dangling");
    dir.write("root/.hidden/inside", "h");
    // The extension is in capitals, so the walk has to recognise packages whatever the case.
    dir.write("root/My.APP/Contents/MacOS/tool", "t");
    dir.write("root/new\nline", "n");
    // The bytes FF and FE never occur in UTF-8, so this name survives only where paths are handled
    // as plain bytes.
    dir.write("root/bad\xFF\xFEname", "u");
    dir.write("root/deep/1/2/3/file", "d");
}

TEST(FileWalkerTest, WalksEverythingWithoutFollowingLinks) {
    test::TempDir dir;
    buildTree(dir);
    auto c = collect(dir / "root");
    EXPECT_TRUE(c.errors.empty());
    EXPECT_EQ(c.summary.outcome, FileWalker::Outcome::completed);

    std::set<std::string> paths;
    for (const auto& [p, s] : c.entries) paths.insert(p);
    const std::set<std::string> expected = {"",
                                            "a.txt",
                                            "sub",
                                            "sub/b.bin",
                                            "sub/hard",
                                            "loop",
                                            "sub/up",
                                            "toRoot",
                                            "dangling",
                                            ".hidden",
                                            ".hidden/inside",
                                            "My.APP",
                                            "My.APP/Contents",
                                            "My.APP/Contents/MacOS",
                                            "My.APP/Contents/MacOS/tool",
                                            "new\nline",
                                            "bad\xFF\xFEname",
                                            "deep",
                                            "deep/1",
                                            "deep/1/2",
                                            "deep/1/2/3",
                                            "deep/1/2/3/file"};
    EXPECT_EQ(paths, expected);
    // The set cannot show an entry visited twice; the walk's own count can.
    EXPECT_EQ(c.summary.entries, expected.size());

    for (const char* link : {"loop", "sub/up", "toRoot", "dangling"}) {
        EXPECT_EQ(c.entries[link].type, EntryType::symlink) << link;
    }
    EXPECT_EQ(c.entries[""].type, EntryType::directory);
    EXPECT_EQ(c.entries[""].depth, 0);
    // The root has depth 0, so "deep" is at 1, its folders 1, 2 and 3 are at 2 to 4, and the file
    // is at 5.
    EXPECT_EQ(c.entries["deep/1/2/3/file"].depth, 5);
    EXPECT_EQ(c.entries["sub/b.bin"].logical, 5000u);
    EXPECT_TRUE(c.entries[".hidden"].hidden);
    // Being hidden depends on the entry's own name and is not inherited from the folder, and the
    // same goes for being a package.
    EXPECT_FALSE(c.entries[".hidden/inside"].hidden);
    EXPECT_FALSE(c.entries["a.txt"].hidden);
    EXPECT_TRUE(c.entries["My.APP"].package);
    EXPECT_FALSE(c.entries["My.APP/Contents"].package);
    EXPECT_FALSE(c.entries[""].hidden);
}

TEST(FileWalkerTest, VisitorSkipsStopsAndDepthLimits) {
    test::TempDir dir;
    buildTree(dir);
    auto skipped = collect(dir / "root", {}, [](const FileWalker::Entry& e) {
        return e.isPackage || e.isHidden ? WalkAction::skipDescendants : WalkAction::proceed;
    });
    // Skipping drops only what lies below: the package and the hidden folder are themselves
    // visited.
    EXPECT_TRUE(skipped.entries.contains("My.APP"));
    EXPECT_FALSE(skipped.entries.contains("My.APP/Contents"));
    EXPECT_TRUE(skipped.entries.contains(".hidden"));
    EXPECT_FALSE(skipped.entries.contains(".hidden/inside"));
    EXPECT_TRUE(skipped.entries.contains("deep/1/2/3/file"));

    int seen = 0;
    auto stopped = collect(dir / "root", {}, [&](const FileWalker::Entry&) {
        return ++seen == 3 ? WalkAction::stop : WalkAction::proceed;
    });
    EXPECT_EQ(stopped.summary.outcome, FileWalker::Outcome::stopped);
    // The entry whose visit answers stop is counted too, so stopping at the third visit gives 3.
    EXPECT_EQ(stopped.summary.entries, 3u);

    FileWalker::Options rootOnly;
    rootOnly.maxDepth = 0;
    EXPECT_EQ(collect(dir / "root", rootOnly).entries.size(), 1u);

    FileWalker::Options two;
    two.maxDepth = 2;
    auto shallow = collect(dir / "root", two);
    EXPECT_TRUE(shallow.entries.contains("deep/1"));
    // "deep/1" has depth 2 and is shown, but is not entered, since its children would have depth
    // 3.
    EXPECT_FALSE(shallow.entries.contains("deep/1/2"));
    for (const auto& [p, s] : shallow.entries) EXPECT_LE(s.depth, 2) << p;
}

TEST(FileWalkerTest, CancellationEndsTheWalk) {
    test::TempDir dir;
    buildTree(dir);
    std::stop_source source;
    std::uint64_t visited = 0;
    auto r = FileWalker::walk((dir / "root").string(),
                              [&](const FileWalker::Entry&) {
                                  // The request comes during the second visit, and the walk must
                                  // notice it before making a third.
                                  if (++visited == 2) source.request_stop();
                                  return WalkAction::proceed;
                              },
                              {}, {}, source.get_token());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->outcome, FileWalker::Outcome::cancelled);
    EXPECT_EQ(visited, 2u);
}

TEST(FileWalkerTest, EntriesCarryADescriptorForFollowUpCalls) {
    test::TempDir dir;
    buildTree(dir);
    int checked = 0;
    auto r = FileWalker::walk((dir / "root").string(), [&](const FileWalker::Entry& e) {
        struct stat st {};
        // The descriptor and the name must lead to the same inode without the full path.
        // AT_SYMLINK_NOFOLLOW makes a link be compared as itself, which also lets the dangling one
        // pass. This holds for the root as well.
        EXPECT_EQ(::fstatat(e.parentFd, e.atName, &st, AT_SYMLINK_NOFOLLOW), 0) << e.path;
        EXPECT_EQ(st.st_ino, e.inode) << e.path;
        EXPECT_EQ(e.name, fs::path(std::string(e.path)).filename().string());
        ++checked;
        return WalkAction::proceed;
    });
    ASSERT_TRUE(r.has_value());
    // Shows that the visitor really ran, once for each entry in the summary, so the checks inside
    // it were not passed over.
    EXPECT_EQ(static_cast<std::uint64_t>(checked), r->entries);
}

TEST(FileWalkerTest, ErrorHandlerCanStopTheWalk) {
    test::TempDir dir;
    dir.write("root/x", "x");
    // A missing entry between listing and examining is the portable way to
    // make an error without privileges: remove it from the visitor.
    dir.write("root/y", "y");
    dir.write("root/z", "z");
    std::vector<Error> errors;
    bool removed = false;
    auto r = FileWalker::walk((dir / "root").string(),
                              [&](const FileWalker::Entry& e) {
                                  // The root is visited before its children, too early to know
                                  // which child comes first.
                                  if (e.depth == 0) return WalkAction::proceed;
                                  if (!removed) {
                                      // A folder lists its names in no fixed order, so the first
                                      // child shown is kept, whichever it is, and the other two
                                      // are removed. The walk then fails on the next one it
                                      // examines.
                                      for (const char* n : {"x", "y", "z"}) {
                                          if (e.name != n) fs::remove(dir / "root" / n);
                                      }
                                      removed = true;
                                  }
                                  return WalkAction::proceed;
                              },
                              [&](const Error& e) {
                                  errors.push_back(e);
                                  return WalkAction::stop;
                              });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->outcome, FileWalker::Outcome::stopped);
    // Two entries are gone but only one error is told, because the handler answers stop to the
    // first.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, ENOENT);
    EXPECT_EQ(r->errors, 1u);
    // The root and the child that was kept; the entry that failed is not counted.
    EXPECT_EQ(r->entries, 2u);
}

TEST(FileWalkerTest, RootEdgeCases) {
    test::TempDir dir;
    buildTree(dir);
    auto missing =
        FileWalker::walk((dir / "absent").string(), [](const FileWalker::Entry&) { return WalkAction::proceed; });
    // A missing root makes the call itself fail, whereas a child that vanishes goes to the error
    // handler and leaves the walk with a summary.
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, ENOENT);

    // A root that is a link is reported as the link and never entered.
    auto link = collect(dir / "root/toRoot");
    ASSERT_EQ(link.entries.size(), 1u);
    EXPECT_EQ(link.entries[""].type, EntryType::symlink);

    auto file = collect(dir / "root/a.txt");
    ASSERT_EQ(file.entries.size(), 1u);
    EXPECT_EQ(file.entries[""].type, EntryType::file);

    // A trailing slash does not double the separator.
    auto slash = collect(fs::path((dir / "root/sub").string() + "/"));
    // With a doubled separator the path would end in "sub//b.bin" and the key would be "/b.bin".
    EXPECT_TRUE(slash.entries.contains("b.bin"));
}

TEST(FileWalkerTest, MeasureCountsHardLinksOnceAndIgnoresLinks) {
    test::TempDir dir;
    buildTree(dir);
    auto size = FileWalker::measure((dir / "root").string());
    ASSERT_TRUE(size.has_value());
    // a.txt(100, also hard-linked) + b.bin(5000) + inside(1) + tool(1) + new\nline(1) + bad(1) + file(1)
    EXPECT_EQ(size->fileCount, 7u);
    EXPECT_EQ(size->logicalBytes, 5105u);
    // Allocation depends on the file system, so only a lower bound is checked: one 512-byte block
    // for each of the seven files.
    EXPECT_GE(size->allocatedBytes, 7u * 512u);
    EXPECT_EQ(size->errors, 0u);

    // Sparse file: allocated is far below logical.
    test::TempDir sparseDir;
    auto sparse = sparseDir / "sparse";
    int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extending an empty file with ftruncate sets its length to 64 MiB without writing data, which
    // leaves a hole that takes up next to no blocks.
    ASSERT_EQ(::ftruncate(fd, 64 * 1024 * 1024), 0);
    ::close(fd);
    // The root may be a file itself; it is then measured as one file.
    auto s = FileWalker::measure(sparse.string());
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->logicalBytes, 64u * 1024u * 1024u);
    EXPECT_LT(s->allocatedBytes, s->logicalBytes);
    EXPECT_EQ(s->fileCount, 1u);
}

// Far deeper than a walk recursing once per level survives, and under a
// descriptor limit far below the depth: every entry is reached, each with a
// usable descriptor of its folder.
TEST(FileWalkerTest, WalksAChainDeeperThanTheStackAndTheDescriptorLimit) {
    test::TempDir dir(test::DeepChain::scratchFolder());
    test::DeepChain chain(dir / "root", 20000);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    // Only the soft limit is lowered, so the old value can be set again without privileges. The
    // min leaves a limit that is already below 200 as it is.
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 200);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    int deepest = 0;
    int files = 0;
    int badDescriptors = 0;
    std::uint64_t errors = 0;
    auto r = FileWalker::walk(
        (dir / "root").string(),
        [&](const FileWalker::Entry& e) {
            deepest = std::max(deepest, e.depth);
            if (e.isFile()) {
                ++files;
                struct stat st {};
                // Opening one descriptor per level and keeping it would run out long before level
                // 20000, so this checks that the descriptor handed over still belongs to the
                // file's folder and not to another one that has reused its number.
                if (::fstatat(e.parentFd, e.atName, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_ino != e.inode) {
                    ++badDescriptors;
                }
            }
            return WalkAction::proceed;
        },
        [&](const Error&) {
            ++errors;
            return WalkAction::proceed;
        });
    // Measured before the old limit is set again, so that measure has to cope with the low one
    // too.
    auto size = FileWalker::measure((dir / "root").string());
    ::setrlimit(RLIMIT_NOFILE, &old);

    // The checks wait until the old limit is back: a failing ASSERT returns from the test at once
    // and would leave the tests after it with the lowered limit.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->outcome, FileWalker::Outcome::completed);
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(deepest, chain.levels() + 1);
    EXPECT_EQ(files, chain.files());
    EXPECT_EQ(badDescriptors, 0);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->fileCount, static_cast<std::uint64_t>(chain.files()));
    EXPECT_EQ(size->errors, 0u);
}

// Everything a walk tells, in the order it tells it.
struct Told {
    std::vector<std::string> lines;
    FileWalker::Summary summary;
    // The lines are compared in order, so two equal values mean the same entries and errors in the
    // same sequence, not just the same set.
    bool operator==(const Told& o) const {
        return lines == o.lines && summary.outcome == o.summary.outcome && summary.entries == o.summary.entries &&
               summary.errors == o.summary.errors;
    }
};

using WalkFunction = std::expected<FileWalker::Summary, Error> (*)(const std::string&, const FileWalker::Visitor&,
                                                                   const FileWalker::ErrorHandler&,
                                                                   const FileWalker::Options&, std::stop_token);

std::expected<FileWalker::Summary, Error> serialWalk(const std::string& root, const FileWalker::Visitor& visit,
                                                     const FileWalker::ErrorHandler& onError,
                                                     const FileWalker::Options& options, std::stop_token stop) {
    return FileWalker::walk(root, visit, onError, options, std::move(stop));
}

std::expected<FileWalker::Summary, Error> parallelWalk(const std::string& root, const FileWalker::Visitor& visit,
                                                       const FileWalker::ErrorHandler& onError,
                                                       const FileWalker::Options& options, std::stop_token stop) {
    return FileWalker::walkParallel(root, visit, onError, options, std::move(stop), 3);
}

// The unordered walk split one level down, its calls serialized for `tell`.
std::expected<FileWalker::Summary, Error> unorderedWalk(const std::string& root, const FileWalker::Visitor& visit,
                                                        const FileWalker::ErrorHandler& onError,
                                                        const FileWalker::Options& options, std::stop_token stop) {
    // The unordered walk may call from several threads at once, and tell appends to a plain
    // vector. One mutex guards both callbacks because entries and errors go into the same vector.
    std::mutex lock;
    return FileWalker::walkUnordered(
        root,
        [&](const FileWalker::Entry& e) {
            std::lock_guard hold(lock);
            return visit(e);
        },
        [&](const Error& e) {
            std::lock_guard hold(lock);
            return onError(e);
        },
        options, std::move(stop), 1);
}

// Skips hidden folders and packages when `skipping`, so that folders read
// ahead are also dropped.
Told tell(WalkFunction how, const fs::path& root, bool skipping, const FileWalker::Options& options = {}) {
    // Turns one walk into text: a line for each entry and each error, in the order of the calls.
    // An entry's line holds its depth, name, path hash, type and both sizes, so a difference in
    // one of these makes two results unequal.
    Told t;
    auto r = how(
        root.string(),
        [&](const FileWalker::Entry& e) {
            // The path hashed: a deep chain's paths are long.
            std::string line = std::to_string(e.depth) + " " + std::string(e.name) + " " +
                               std::to_string(std::hash<std::string_view>()(e.path)) + " " +
                               std::to_string(static_cast<int>(e.type)) + " " + std::to_string(e.logicalSize) + " " +
                               std::to_string(e.allocatedSize);
            if (e.depth > 0) {
                struct stat st {};
                if (::fstatat(e.parentFd, e.atName, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_ino != e.inode) {
                    // The mark becomes part of the line. It therefore breaks the comparison with a
                    // walk whose descriptor was good, and can be searched for afterwards.
                    line += " bad-descriptor";
                }
            }
            t.lines.push_back(std::move(line));
            // The line is already stored here, so a skipped folder appears in the result while its
            // contents do not.
            return skipping && (e.isHidden || e.isPackage) ? WalkAction::skipDescendants : WalkAction::proceed;
        },
        [&](const Error& e) {
            // Errors go into the same list as the entries, so their place among them is compared
            // as well.
            t.lines.push_back("error " + std::to_string(e.code) + " " + e.path);
            return WalkAction::proceed;
        },
        options, {});
    if (r) t.summary = *r;
    return t;
}

// Takes a copy, so the caller's lines keep their order. Sorting hides only the order: a line that
// is missing or told twice still makes the results differ.
Told sorted(Told t) {
    std::sort(t.lines.begin(), t.lines.end());
    return t;
}

// Many folders, more than are ever read ahead at once, beside the shared
// fixture and a deep chain.
void buildWideTree(const test::TempDir& dir) {
    buildTree(dir);
    // Adds 441 entries: "wide" itself, 40 folders, 200 folders inside them and 200 files. The
    // sizes run from 0 to 43 bytes, so the first file is empty.
    for (int a = 0; a < 40; ++a) {
        for (int b = 0; b < 5; ++b) {
            dir.write("root/wide/" + std::to_string(a) + "/" + std::to_string(b) + "/f", std::string(a + b, 'w'));
        }
    }
    // Gives the hidden folder and the package further folders inside, so that skipping them drops
    // whole subtrees and not just a file.
    dir.write("root/.hidden/x/y/z", "z");
    dir.write("root/My.APP/Contents/Resources/r", "r");
}

TEST(FileWalkerParallelTest, TellsExactlyWhatTheSerialWalkTells) {
    test::TempDir dir(test::DeepChain::scratchFolder());
    buildWideTree(dir);
    test::DeepChain chain(dir / "root/chain", 20000);
    // The second round skips hidden folders and packages, which makes the parallel walk discard
    // folders it may have read already without telling of them.
    for (bool skipping : {false, true}) {
        const Told serial = tell(serialWalk, dir / "root", skipping);
        const Told parallel = tell(parallelWalk, dir / "root", skipping);
        // Compared on its own first, because a failing comparison of two Told values says no more
        // than that they differ, while this prints both counts.
        EXPECT_EQ(parallel.summary.entries, serial.summary.entries);
        EXPECT_EQ(parallel.summary.outcome, FileWalker::Outcome::completed);
        EXPECT_TRUE(parallel == serial) << "skipping " << skipping;
        EXPECT_TRUE(sorted(tell(unorderedWalk, dir / "root", skipping)) == sorted(serial)) << "skipping " << skipping;
        // The comparisons above would miss a descriptor that is bad in all the walks alike, so the
        // serial result is searched for the mark directly.
        EXPECT_EQ(std::count_if(serial.lines.begin(), serial.lines.end(),
                                [](const std::string& l) { return l.find("bad-descriptor") != std::string::npos; }),
                  0);
    }
    FileWalker::Options shallow;
    shallow.maxDepth = 2;
    EXPECT_TRUE(tell(parallelWalk, dir / "root", false, shallow) == tell(serialWalk, dir / "root", false, shallow));
    // The unordered walk splits one level down, so these limits end the walk at the split and one
    // and two levels below it.
    for (int depth : {1, 2, 3}) {
        shallow.maxDepth = depth;
        EXPECT_TRUE(sorted(tell(unorderedWalk, dir / "root", false, shallow)) ==
                    sorted(tell(serialWalk, dir / "root", false, shallow)))
            << depth;
    }
    // A file as the root, and a missing root.
    EXPECT_TRUE(tell(parallelWalk, dir / "root/a.txt", false) == tell(serialWalk, dir / "root/a.txt", false));
    EXPECT_FALSE(FileWalker::walkParallel((dir / "absent").string(), [](const FileWalker::Entry&) {
                     return WalkAction::proceed;
                 }).has_value());
}

// Unreadable folders give the same errors in the same places. Runs first in
// its own process, before any thread of the work pool exists.
TEST(FileWalkerParallelTest, UnreadableFoldersGiveTheSameErrors) {
    test::TempDir dir;
    buildWideTree(dir);
    for (const char* rel : {"root/wide/3", "root/wide/17/2", "root/sub"}) ::chmod((dir / rel).c_str(), 0);
    ::chmod((dir / "root/wide/9").c_str(), 0444);  // listable, not enterable
    // The result tells which check failed: 77 when nothing could be walked, 2 for too few errors,
    // 3 when the unordered walk differs, 1 when the parallel walk does, and 0 when all agree.
    const int rc = test::runUnprivileged(dir / "root", [&] {
        const Told serial = tell(serialWalk, dir / "root", false);
        if (serial.summary.entries == 0) return 77;
        // Three folders with mode 0 give an error each, and "wide/9", whose names can be read but
        // whose children cannot be examined, gives at least one more. Fewer than four would mean
        // that the permissions had no effect and the comparison proved little.
        if (serial.summary.errors < 4) return 2;
        if (!(sorted(tell(unorderedWalk, dir / "root", false)) == sorted(serial))) return 3;
        return tell(parallelWalk, dir / "root", false) == serial ? 0 : 1;
    });
    // The function above never returns 250, so that value comes from the helper that runs it.
    if (rc == 77 || rc == 250) GTEST_SKIP() << "cannot walk as an unprivileged user";
    EXPECT_EQ(rc, 0);
}

// Another file system and a bind mount inside the tree: with oneFileSystem
// neither is entered by either walk.
TEST(FileWalkerParallelTest, MountsAreTreatedAsTheSerialWalkTreatsThem) {
    test::TempDir dir;
    buildWideTree(dir);
    test::prepareWalkMounts(dir.path());
    // The result tells which check failed: 77 when the mounts could not be made, 2 when the serial
    // walk entered one, 1 or 4 when the parallel or the unordered walk differs with the option
    // set, and 3 when the parallel walk differs without it.
    const int rc = test::inOwnMountNamespace([&] {
        if (!test::mountWalkMounts(dir.path())) return 77;
        FileWalker::Options one;
        one.oneFileSystem = true;
        const Told serial = tell(serialWalk, dir / "root", false, one);
        for (const auto& line : serial.lines) {
            // An entry's line has the bare name between spaces and only a hash of the path, while
            // an error's line has the full path. Hence one pattern for a name and two for parts of
            // a path.
            if (line.find("/tm/") != std::string::npos || line.find("/bound/") != std::string::npos ||
                line.find(" in-mount ") != std::string::npos)
                return 2;
        }
        if (!(tell(parallelWalk, dir / "root", false, one) == serial)) return 1;
        if (!(sorted(tell(unorderedWalk, dir / "root", false, one)) == sorted(serial))) return 4;
        // Without the option the mounts are open to both walks, and they must still agree.
        return tell(parallelWalk, dir / "root", false) == tell(serialWalk, dir / "root", false) ? 0 : 3;
    });
    if (rc == 77) GTEST_SKIP() << "cannot mount in a namespace of its own";
    EXPECT_EQ(rc, 0);
}

TEST(FileWalkerParallelTest, CancellationStopsAtTheNextEntry) {
    test::TempDir dir;
    buildWideTree(dir);
    // The request comes at the root itself, soon after it, and well inside the tree. Folders may
    // have been read ahead by then, but nothing from them may be told: the count must end exactly
    // at the visit that made the request.
    for (std::uint64_t at : {1u, 5u, 120u}) {
        std::stop_source source;
        std::uint64_t visited = 0;
        auto r = FileWalker::walkParallel((dir / "root").string(),
                                          [&](const FileWalker::Entry&) {
                                              if (++visited == at) source.request_stop();
                                              return WalkAction::proceed;
                                          },
                                          {}, {}, source.get_token());
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->outcome, FileWalker::Outcome::cancelled);
        EXPECT_EQ(visited, at);
    }
}

// Cancelled, or stopped by one visitor, the unordered walk ends its other
// walks soon and says why.
TEST(FileWalkerParallelTest, UnorderedWalkEndsEveryWalkWhenCancelledOrStopped) {
    test::TempDir dir;
    buildWideTree(dir);
    // The full count is 468 entries: 22 from the shared fixture, 441 from the wide folders and 5
    // added below the hidden folder and the package.
    const auto all = tell(serialWalk, dir / "root", false).summary.entries;
    for (bool cancel : {true, false}) {
        std::stop_source source;
        // Atomic because visitors can run on several threads. Each increment returns a different
        // number, so exactly one visit sees 30 and ends the walk.
        std::atomic<std::uint64_t> visited = 0;
        auto r = FileWalker::walkUnordered((dir / "root").string(),
                                           [&](const FileWalker::Entry&) {
                                               if (++visited != 30) return WalkAction::proceed;
                                               if (!cancel) return WalkAction::stop;
                                               source.request_stop();
                                               return WalkAction::proceed;
                                           },
                                           {}, {}, source.get_token(), 1);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->outcome, cancel ? FileWalker::Outcome::cancelled : FileWalker::Outcome::stopped);
        // Other threads may be in the middle of a visit when the walk is ended, so no exact count
        // can be expected. Half of all, 234, leaves ample room above 30 and still shows that the
        // walks ended early.
        EXPECT_LT(visited, all / 2);
    }
}

TEST(FileWalkerTest, PackageExtensions) {
    // Capitals are mixed in, since the comparison ignores case.
    for (const char* yes : {"A.app", "x.APPEX", "F.framework", "k.kext", "s.xpc", "L.photoslibrary", "p.Bundle"}) {
        EXPECT_TRUE(FileWalker::hasPackageExtension(yes)) << yes;
    }
    // In order: no dot, nothing before the dot, a package extension that is not the last one, an
    // empty extension, an ordinary one, and one that merely begins with "app".
    for (const char* no : {"app", ".app", "A.app.zip", "A.", "notes.txt", "x.applications"}) {
        EXPECT_FALSE(FileWalker::hasPackageExtension(no)) << no;
    }
}

// Unreadable folders: root ignores permissions, so the walk runs in a forked
// child that has become "nobody", and reports back through a pipe.
TEST(FileWalkerTest, UnreadableFolderIsReportedAndTheWalkGoesOn) {
    test::TempDir dir;
    dir.write("root/a/locked/secret", "s");
    dir.write("root/b/visible", "v");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir / "root/a/locked").c_str(), 0);

    // Zero means that the process is not root and the child need not change its user.
    uid_t dropTo = 0;
    if (::geteuid() == 0) {
        // Looked up before the fork, because only the parent can skip the test.
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) GTEST_SKIP() << "no unprivileged user to drop to";
        dropTo = nobody->pw_uid;
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must leave through _exit on every path. If it returned, a second copy of the test
    // program would go on to run the remaining tests.
    if (pid == 0) {
        ::close(fds[0]);
        // The group is changed first, because after setuid has given up root the process may no
        // longer switch to another group.
        if (dropTo != 0 && (::setgid(65534) != 0 || ::setuid(dropTo) != 0)) ::_exit(3);
        std::string report;
        auto r = FileWalker::walk((dir / "root").string(),
                                  [&](const FileWalker::Entry& e) {
                                      report += "E " + std::string(e.name) + "\n";
                                      return WalkAction::proceed;
                                  },
                                  [&](const Error& e) {
                                      report += "X " + std::to_string(e.code) + " " +
                                                fs::path(e.path).filename().string() + "\n";
                                      return WalkAction::proceed;
                                  });
        if (!r) ::_exit(4);
        if (::write(fds[1], report.data(), report.size()) < 0) ::_exit(5);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[4096];
    // The loop ends when no write end of the pipe is open, which is why the parent closes its own
    // copy first. Reading before waitpid also keeps the child from blocking on a full pipe while
    // the parent waits for it.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // 3: privileges could not be dropped; 4: the temporary folder lies where
    // the unprivileged user cannot reach it.
    if (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4) GTEST_SKIP() << "cannot walk as an unprivileged user";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The locked folder is itself visited, as its parent is readable. Opening it then gives
    // EACCES, its contents stay unseen, and the walk goes on to the other branch.
    EXPECT_NE(report.find("E locked\n"), std::string::npos) << report;
    EXPECT_NE(report.find("X " + std::to_string(EACCES) + " locked\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("E secret\n"), std::string::npos) << report;
    EXPECT_NE(report.find("E visible\n"), std::string::npos) << report;
}

// Needs a folder whose child is another mount; /dev usually has several.
TEST(FileWalkerTest, OneFileSystemDoesNotEnterMounts) {
    struct stat devSt {};
    if (::lstat("/dev", &devSt) != 0) GTEST_SKIP();
    std::string mount;
    for (const char* candidate : {"/dev/shm", "/dev/pts", "/dev/mqueue"}) {
        struct stat st {};
        // A device number other than that of /dev shows that another file system is mounted on the
        // candidate.
        if (::lstat(candidate, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev != devSt.st_dev) {
            mount = fs::path(candidate).filename().string();
            break;
        }
    }
    if (mount.empty()) GTEST_SKIP() << "no mount below /dev";
    FileWalker::Options options;
    options.oneFileSystem = true;
    // Entries inside the mount would have depth 2, so going deeper would add nothing to the check.
    options.maxDepth = 2;
    bool sawMount = false, enteredMount = false;
    auto r = FileWalker::walk(
        "/dev",
        [&](const FileWalker::Entry& e) {
            if (e.depth == 1 && e.name == mount) sawMount = true;
            // The slash after the name matters: the mount point itself may be visited, and only a
            // path below it means that the mount was entered.
            if (e.path.starts_with("/dev/" + mount + "/")) enteredMount = true;
            return WalkAction::proceed;
        },
        [](const Error&) { return WalkAction::proceed; }, options);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(sawMount);
    EXPECT_FALSE(enteredMount);
}

}  // namespace FileWalkerTest
}  // namespace tessary

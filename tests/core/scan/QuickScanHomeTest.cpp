/*
 * Builds a fake home in a temporary folder, gives its entries fixed ages, scans it twice and
 * compares the results as text. The first scan goes through shared folder walks and is held
 * against a stored JSON text; the second runs the stages directly, without those walks, and must
 * give the same groups in the same order. Building comes before ageing, because creating an entry
 * changes the time of the folder it lands in. One `now` both stamps the files and turns dates back
 * into days, so the length of the run does not shift the numbers. File sizes, rule floors and the
 * stored text depend on one another, so a change to one must be checked against the others.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ScanFixture.h"
#include "core/model/ScanGroup.h"
#include "core/rules/RulePack.h"
#include "core/scan/ScanStages.h"
#include "core/scan/StagePipeline.h"
#include "core/support/Json.h"
#include "support/TempDir.h"

namespace tessary::ScanEngine {
namespace QuickScanHomeTest {

namespace fs = std::filesystem;
using test::kMiB;
using test::TempDir;

// A file of `logical` bytes whose first 64 KiB are `head` repeated and whose
// last byte is `tail`; the rest is a hole, so large files cost no I/O.
void sparse(const TempDir& t, const std::string& rel, std::int64_t logical, char head, char tail = '\0') {
    const auto p = t / rel;
    // O_CREAT makes the file but not its folders, so they have to exist before the open.
    fs::create_directories(p.parent_path());
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    // A failed ASSERT returns from this helper and not from the calling test, and it compiles only
    // in a function returning void.
    ASSERT_GE(fd, 0) << rel;
    // A zero head writes nothing, so the whole file is a hole that reads as zeros. holes-a.bin and
    // holes-b.bin are made this way: equal in length and content, yet absent from the expected
    // duplicates.
    if (head != '\0') {
        const std::string block(64 * 1024, head);
        ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    }
    // Sets the final length in either direction. For a 60 MiB file it stretches the 64 KiB just
    // written with a hole, but a `logical` below 64 KiB would cut the head short.
    ASSERT_EQ(::ftruncate(fd, logical), 0);
    // Overwrites the last byte in place, at offset 62914559 for a 60 MiB file, so the length stays
    // `logical`. It needs a `logical` of at least 1.
    if (tail != '\0') {
        ASSERT_EQ(::pwrite(fd, &tail, 1, logical - 1), 1);
    }
    ::close(fd);
}

// Gives one file a second name. `from` must already exist, so the call has to follow the one that
// creates it; both names then share one inode and one set of disk blocks.
void link(const TempDir& t, const std::string& from, const std::string& to) {
    fs::create_directories((t / to).parent_path());
    fs::create_hard_link(t / from, t / to);
}

// The target is stored as written and, if relative, is resolved from the folder holding the link,
// not from the fixture. It need not exist yet, which lets ping be made before pong.
void symlink(const TempDir& t, const std::string& target, const std::string& at) {
    fs::create_directories((t / at).parent_path());
    fs::create_symlink(target, t / at);
}

// Every entry below `root` (links themselves, not their targets) gets the
// same modification time, `age` before now, except the ones named in `ages`.
void settle(const fs::path& root, std::chrono::system_clock::time_point now, std::chrono::hours age,
            const std::map<std::string, std::chrono::hours>& ages) {
    // AT_SYMLINK_NOFOLLOW stamps the link itself. Without it, stamping rootlink would aim at the
    // machine's real root folder, and ping and pong, which point at each other, could not be
    // resolved at all.
    const auto stamp = [&](const fs::path& p, std::chrono::hours a) {
        const auto when = now - a;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
        // The two elements are access and modification time, set to the same instant. Each splits
        // the nanosecond count into whole seconds and the remainder below one second.
        const timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
        ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
    };
    // The walk is finished before any stamping begins. The iterator yields a folder before its
    // contents, so reading the list backwards gives contents first. By default it does not enter
    // linked folders, so the loops and the links to the root stay single entries. `root` itself is
    // not in the list and keeps its own time.
    std::vector<fs::path> all;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it)
        all.push_back(it->path());
    // Deepest first: stamping a folder's entries does not touch its own time.
    for (auto p = all.rbegin(); p != all.rend(); ++p) {
        // Keys in `ages` are relative to `root` with no leading slash, such as
        // "VirtualMachines/vm2". Naming a folder ages that folder alone: the files in vm2 keep the
        // general 3-day age while vm2 itself is reported at 200 days.
        const auto rel = p->lexically_relative(root).string();
        const auto found = ages.find(rel);
        stamp(*p, found == ages.end() ? age : found->second);
    }
}

// A home with everything the folder-walking stages meet: duplicates among
// decoys (same size but another head or another tail, sparse copies, copies
// in node_modules and hidden folders, a hard link), installers and large
// downloads, large folders no rule explains, a code project with its build
// output, symbolic-link loops and a link to the root, and a folder nobody may
// read.
void buildHome(const TempDir& t) {
    // Three files have 60 MiB, an 'm' head and a zero tail. The expected text keeps
    // movie-copy.mkv, offers Downloads/movie.mkv at 62914560 bytes and leaves the hidden one out.
    // Each decoy has the same length and differs in one respect: decoy-head.mkv from its first
    // byte, decoy-tail.mkv in its last byte after an equal head, so comparing length and head
    // alone would accept it.
    const std::int64_t same = 60 * kMiB;
    sparse(t, "home/Downloads/movie.mkv", same, 'm');
    sparse(t, "home/Documents/Archive/movie-copy.mkv", same, 'm');
    sparse(t, "home/Documents/.hidden/movie.mkv", same, 'm');
    sparse(t, "home/Downloads/decoy-head.mkv", same, 'h');
    sparse(t, "home/Desktop/decoy-tail.mkv", same, 'm', 't');
    // Three separate 55 MiB files plus a second name for the first. disk-2.img and disk-3.img are
    // offered against disk.img, while disk-link.img is not: it shares the inode, so removing one
    // of the two names would free nothing.
    sparse(t, "home/Downloads/disk.img", 55 * kMiB, 'd');
    link(t, "home/Downloads/disk.img", "home/Desktop/disk-link.img");
    sparse(t, "home/Documents/disk-2.img", 55 * kMiB, 'd');
    sparse(t, "home/Documents/Archive/disk-3.img", 55 * kMiB, 'd');
    sparse(t, "home/Documents/holes-a.bin", 52 * kMiB, '\0');
    sparse(t, "home/Documents/holes-b.bin", 52 * kMiB, '\0');
    // True copies by length and content, in places where the expected text reports no duplicates.
    // The sets measure 52, 53, 54, 55 and 60 MiB, so files of different sets can never be taken
    // for copies of each other.
    sparse(t, "home/Documents/app/node_modules/x.bin", 53 * kMiB, 'n');
    sparse(t, "home/Documents/app/node_modules/y.bin", 53 * kMiB, 'n');
    sparse(t, "home/Desktop/Photos.photoslibrary/a.bin", 54 * kMiB, 'p');
    sparse(t, "home/Downloads/Photos.photoslibrary/a.bin", 54 * kMiB, 'p');

    // Sizes chosen around the 30 MB floor set in homeContext. archive.zip (36) and course (34)
    // pass and small (3) does not. setup.deb is listed as an installer although 24 is below the
    // floor, while tool.AppImage at 8 is not listed. The hidden .partial.zip is left out in spite
    // of its 40 MiB.
    test::allocate(t, "home/Downloads/setup.deb", 24 * kMiB);
    test::allocate(t, "home/Downloads/tool.AppImage", 8 * kMiB);
    test::allocate(t, "home/Downloads/archive.zip", 36 * kMiB);
    test::allocate(t, "home/Downloads/.partial.zip", 40 * kMiB);
    test::allocateInPieces(t, "home/Downloads/course", 34 * kMiB);
    test::allocateInPieces(t, "home/Downloads/small", 3 * kMiB);

    // Both machines pass the 16 MB floor for unexplained folders, and the expected text lists them
    // one by one in the section ~/VirtualMachines instead of listing their parent with 38 MiB.
    test::allocateInPieces(t, "home/VirtualMachines/vm1", 20 * kMiB);
    test::allocateInPieces(t, "home/VirtualMachines/vm2", 18 * kMiB);
    t.write("home/VirtualMachines/notes.txt", "two machines");
    // Both names of this file appear among the unexplained items with the full 31457280 bytes, but
    // not among the duplicates. The 2 MiB folder with the hexadecimal name stays below the floor.
    test::allocate(t, "home/datasets/a.csv", 30 * kMiB);
    link(t, "home/datasets/a.csv", "home/datasets/b.csv");
    t.write("home/datasets/README.md", "data");
    test::allocateInPieces(t, "home/datasets/0123456789abcdef0123", 2 * kMiB);
    test::allocateInPieces(t, "home/Pictures/Trip 2023", 20 * kMiB);
    test::allocate(t, "home/Music/live.flac", 18 * kMiB);
    test::allocateInPieces(t, "home/Documents/Scans", 17 * kMiB);
    // Exactly on the floor: 16 MiB is 16777216 bytes and the folder is listed, so the comparison
    // has to include equality.
    test::allocateInPieces(t, "home/Desktop/export", 16 * kMiB);
    // A hidden folder directly in the home is listed as unexplained, unlike the hidden file in
    // Downloads.
    test::allocateInPieces(t, "home/.hiddenstore", 40 * kMiB);

    // package.json makes webapp a project, and its node_modules is offered with 60 files for 60
    // MiB; the 6 MiB dist is not listed. Cargo.toml does the same for tool and its 55 MiB target.
    t.write("home/Documents/webapp/package.json", "{}");
    t.write("home/Documents/webapp/src/index.js", "1");
    test::allocateInPieces(t, "home/Documents/webapp/node_modules/big", 60 * kMiB);
    test::allocateInPieces(t, "home/Documents/webapp/dist", 6 * kMiB);
    t.write("home/Projects/tool/Cargo.toml", "[package]");
    test::allocateInPieces(t, "home/Projects/tool/target/debug", 55 * kMiB);
    // This folder has no project file, so its 25 MiB turn up under unknownLarge and not as build
    // output.
    test::allocateInPieces(t, "home/Projects/media", 25 * kMiB);

    // From inside traps/loop, ".." leads back to traps, which holds loop again, so a walk that
    // follows links would never end. ping and pong resolve to nothing, and the root links lead out
    // of the fixture.
    symlink(t, "..", "home/Documents/traps/loop/parent");
    symlink(t, "pong", "home/Documents/traps/ping");
    symlink(t, "ping", "home/Documents/traps/pong");
    symlink(t, "/", "home/Downloads/rootlink");
    symlink(t, "/", "home/rootlink");
    // Climbs two folders from traps to the home. Following it would count vm1 and vm2 a second
    // time under Documents.
    symlink(t, "../../VirtualMachines", "home/Documents/traps/vms");
    t.mkdir("home/Documents/traps/locked");
    t.mkdir("home/Movies");
    t.mkdir("root");
}

// The scan's JSON with the fixture's folder and the clock taken out: paths
// start with "<fixture>", dates are whole days before the scan. With
// `listingOrder` false, what follows the order in which the file system
// lists a folder (items of equal size, a folder's first children) is sorted,
// so that the text is the same on every file system.
std::string normalised(const std::vector<ScanGroup>& groups, const fs::path& base,
                       std::chrono::system_clock::time_point now, bool listingOrder) {
    Json::Value all = Json::Value::array();
    for (const auto& g : groups) {
        Json::Value group = toJson(g);
        if (!listingOrder) {
            auto& items = group["items"];
            // The URLs still hold the fixture's path here. All share that prefix, so it has no
            // effect on the order, and the stored text can be compared whatever the temporary
            // folder is called.
            std::stable_sort(items.begin(), items.end(), [](const Json::Value& a, const Json::Value& b) {
                return a["url"].get<std::string>() < b["url"].get<std::string>();
            });
            // Evidence is looked up only where it exists, because indexing a JSON object with a
            // missing key would add that key to the output.
            for (auto& item : items)
                if (item.contains("evidence")) {
                    auto& top = item["evidence"]["topChildren"];
                    std::sort(top.begin(), top.end());
                }
        }
        all.push_back(std::move(group));
    }
    // Puts the scan time on the same scale as the dates in the JSON, so that the two can be
    // subtracted.
    const double nowSeconds = Json::secondsSinceReference(now);
    // A lambda cannot name itself, so it receives itself as `self` and calls that to go down into
    // objects and arrays. Values are replaced in place and no keys are added, which keeps the
    // iterators valid.
    const auto walk = [&](auto&& self, Json::Value& v) -> void {
        if (v.is_object()) {
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (it.key() == "modifiedDate" && it.value().is_number()) {
                    // An age of 3 days and 12 hours is 302400 seconds, which gives 3.5 and is
                    // floored to "days:3". Dates written out inside "detail" are plain strings and
                    // keep their wording.
                    const double days = (nowSeconds - it.value().get<double>()) / 86400.0;
                    it.value() = "days:" + std::to_string(static_cast<int>(std::floor(days)));
                } else {
                    self(self, it.value());
                }
            }
        } else if (v.is_array()) {
            for (auto& e : v) self(self, e);
        } else if (v.is_string()) {
            std::string s = v.get<std::string>();
            const std::string prefix = base.string();
            // The search resumes where the replacement starts. This ends because "<fixture>" does
            // not contain the path being searched for; an empty `base` would match forever.
            for (auto at = s.find(prefix); at != std::string::npos; at = s.find(prefix, at))
                s.replace(at, prefix.size(), "<fixture>");
            v = s;
        }
    };
    walk(walk, all);
    // One space of indentation is the layout of the stored text, so another value here would make
    // every nested line differ.
    return all.dump(1);
}

// Returns a fresh context on each call, so the two runs in the test share the files on disk but no
// context object.
ScanContext homeContext(const TempDir& t) {
    // The two floors are what the fixture's sizes are measured against: 30 for Downloads and 16
    // for what no other rule explains. Raising the second to 17 would drop Desktop/export from the
    // result.
    RuleEntry downloads;
    downloads.id = "downloads";
    downloads.path = "~/Downloads";
    downloads.minSizeMB = 30;
    RuleEntry unknown;
    unknown.id = "unknown-large-floor";
    unknown.path = "~";
    unknown.minSizeMB = 16;
    RulePack pack;
    pack.groups.push_back(RuleGroup{.kind = "largeDownloads", .entries = {downloads}});
    pack.groups.push_back(RuleGroup{.kind = "unknownLarge", .entries = {unknown}});
    auto c = test::ruleContext(t, std::move(pack));
    c.env.dataHome = t / "home/.local/share";
    // Points the tools at a path that buildHome does not create, so the result does not depend on
    // which of them the machine has installed.
    for (const char* tool : {"git", "codesign", "simctl", "journalctl"}) c.env.tools[tool] = t / "none";
    return c;
}

// What the scan found in this home before the folders were walked once for
// all the stages that read them; the shared walk must find exactly the same.
constexpr const char* kExpected = R"json(
[
 {
  "items": [
   {
    "cost": "rebuildable",
    "detail": "Modified 3 days ago",
    "extraURLs": [],
    "fileCount": 1,
    "modifiedDate": "days:3",
    "name": "archive.zip",
    "permanentDelete": false,
    "preExcluded": false,
    "readOnly": false,
    "recommend": false,
    "size": 37748736,
    "url": "file://<fixture>/home/Downloads/archive.zip"
   },
   {
    "cost": "rebuildable",
    "detail": "Modified 3 days ago",
    "extraURLs": [],
    "fileCount": 34,
    "modifiedDate": "days:3",
    "name": "course",
    "permanentDelete": false,
    "preExcluded": false,
    "readOnly": false,
    "recommend": false,
    "size": 35651584,
    "url": "file://<fixture>/home/Downloads/course/"
   },
   {
    "cost": "redownload",
    "detail": "Installer · modified 3 days ago",
    "extraURLs": [],
    "fileCount": 1,
    "modifiedDate": "days:3",
    "name": "setup.deb",
    "permanentDelete": false,
    "preExcluded": false,
    "readOnly": false,
    "recommend": false,
    "section": "Installers",
    "size": 25165824,
    "url": "file://<fixture>/home/Downloads/setup.deb"
   }
  ],
  "kind": "largeDownloads"
 },
 {
  "items": [
   {
    "cost": "needsConfirm",
    "detail": "Same content as “disk.img”, which is kept",
    "extraURLs": [],
    "fileCount": 1,
    "keptURL": "file://<fixture>/home/Downloads/disk.img",
    "name": "disk-3.img",
    "permanentDelete": false,
    "preExcluded": false,
    "readOnly": false,
    "recommend": false,
    "size": 57671680,
    "url": "file://<fixture>/home/Documents/Archive/disk-3.img"
   },
   {
    "cost": "needsConfirm",
    "detail": "Same content as “disk.img”, which is kept",
    "extraURLs": [],
    "fileCount": 1,
    "keptURL": "file://<fixture>/home/Downloads/disk.img",
    "name": "disk-2.img",
    "permanentDelete": false,
    "preExcluded": false,
    "readOnly": false,
    "recommend": false,
    "size": 57671680,
    "url": "file://<fixture>/home/Documents/disk-2.img"
   },
   {
    "cost": "needsConfirm",
    "detail": "Same content as “movie-copy.mkv”, which is kept",
    "extraURLs": [],
    "fileCount": 1,
    "keptURL": "file://<fixture>/home/Documents/Archive/movie-copy.mkv",
    "name": "movie.mkv",
    "permanentDelete": false,
    "preExcluded": false,
    "readOnly": false,
    "recommend": false,
    "size": 62914560,
    "url": "file://<fixture>/home/Downloads/movie.mkv"
   }
  ],
  "kind": "duplicates"
 },
 {
  "items": [
   {
    "cost": "rebuildable",
    "detail": "Node.js dependencies · last activity 3 days ago · Changed in the last 7 days",
    "extraURLs": [],
    "fileCount": 60,
    "name": "webapp/node_modules",
    "permanentDelete": false,
    "preExcluded": false,
    "readOnly": false,
    "recommend": false,
    "section": "~/Documents",
    "size": 62914560,
    "url": "file://<fixture>/home/Documents/webapp/node_modules/"
   },
   {
    "cost": "rebuildable",
    "detail": "Compiled output · last activity 3 days ago · Changed in the last 7 days",
    "extraURLs": [],
    "fileCount": 55,
    "name": "tool/target",
    "permanentDelete": false,
    "preExcluded": false,
    "readOnly": false,
    "recommend": false,
    "section": "~/Projects",
    "size": 57671680,
    "url": "file://<fixture>/home/Projects/tool/target/"
   }
  ],
  "kind": "repoArtifacts"
 },
 {
  "items": [
   {
    "cost": "needsConfirm",
    "detail": "Modified 3 days ago · 40 files",
    "evidence": {
     "descendants": [],
     "extensions": {
      ".无扩展名": 40
     },
     "markers": [],
     "namingPattern": "human",
     "topChildren": [
      "part0",
      "part16",
      "part24",
      "part31",
      "part36",
      "part37",
      "part39",
      "part6"
     ]
    },
    "extraURLs": [],
    "fileCount": 40,
    "modifiedDate": "days:3",
    "name": ".hiddenstore",
    "permanentDelete": false,
    "preExcluded": true,
    "readOnly": false,
    "recommend": false,
    "section": "~",
    "size": 41943040,
    "url": "file://<fixture>/home/.hiddenstore/"
   },
   {
    "cost": "needsConfirm",
    "detail": "Modified 3 days ago · 16 files",
    "evidence": {
     "descendants": [],
     "extensions": {
      ".无扩展名": 16
     },
     "markers": [],
     "namingPattern": "human",
     "topChildren": [
      "part0",
      "part13",
      "part15",
      "part2",
      "part6",
      "part7",
      "part8",
      "part9"
     ]
    },
    "extraURLs": [],
    "fileCount": 16,
    "modifiedDate": "days:3",
    "name": "export",
    "permanentDelete": false,
    "preExcluded": true,
    "readOnly": false,
    "recommend": false,
    "section": "~/Desktop",
    "size": 16777216,
    "url": "file://<fixture>/home/Desktop/export/"
   },
   {
    "cost": "needsConfirm",
    "detail": "Modified 3 days ago · 17 files",
    "evidence": {
     "descendants": [],
     "extensions": {
      ".无扩展名": 17
     },
     "markers": [],
     "namingPattern": "human",
     "topChildren": [
      "part0",
      "part13",
      "part15",
      "part16",
      "part2",
      "part6",
      "part7",
      "part8"
     ]
    },
    "extraURLs": [],
    "fileCount": 17,
    "modifiedDate": "days:3",
    "name": "Scans",
    "permanentDelete": false,
    "preExcluded": true,
    "readOnly": false,
    "recommend": false,
    "section": "~/Documents",
    "size": 17825792,
    "url": "file://<fixture>/home/Documents/Scans/"
   },
   {
    "cost": "needsConfirm",
    "detail": "Modified 3 days ago",
    "evidence": {
     "descendants": [],
     "extensions": {
      ".flac": 1
     },
     "markers": [],
     "namingPattern": "human",
     "topChildren": []
    },
    "extraURLs": [],
    "fileCount": 1,
    "modifiedDate": "days:3",
    "name": "live.flac",
    "permanentDelete": false,
    "preExcluded": true,
    "readOnly": false,
    "recommend": false,
    "section": "~/Music",
    "size": 18874368,
    "url": "file://<fixture>/home/Music/live.flac"
   },
   {
    "cost": "needsConfirm",
    "detail": "Modified 3 days ago · 20 files",
    "evidence": {
     "descendants": [],
     "extensions": {
      ".无扩展名": 20
     },
     "markers": [],
     "namingPattern": "human",
     "topChildren": [
      "part0",
      "part13",
      "part15",
      "part16",
      "part19",
      "part2",
      "part6",
      "part8"
     ]
    },
    "extraURLs": [],
    "fileCount": 20,
    "modifiedDate": "days:3",
    "name": "Trip 2023",
    "permanentDelete": false,
    "preExcluded": true,
    "readOnly": false,
    "recommend": false,
    "section": "~/Pictures",
    "size": 20971520,
    "url": "file://<fixture>/home/Pictures/Trip%202023/"
   },
   {
    "cost": "needsConfirm",
    "detail": "Modified 3 days ago · 25 files",
    "evidence": {
     "descendants": [],
     "extensions": {
      ".无扩展名": 25
     },
     "markers": [],
     "namingPattern": "human",
     "topChildren": [
      "part0",
      "part13",
      "part16",
      "part19",
      "part2",
      "part24",
      "part6",
      "part8"
     ]
    },
    "extraURLs": [],
    "fileCount": 25,
    "modifiedDate": "days:3",
    "name": "media",
    "permanentDelete": false,
    "preExcluded": true,
    "readOnly": false,
    "recommend": false,
    "section": "~/Projects",
    "size": 26214400,
    "url": "file://<fixture>/home/Projects/media/"
   },
   {
    "cost": "needsConfirm",
    "detail": "Modified 3 days ago · 20 files",
    "evidence": {
     "descendants": [],
     "extensions": {
      ".无扩展名": 20
     },
     "markers": [],
     "namingPattern": "human",
     "topChildren": [
      "part0",
      "part13",
      "part15",
      "part16",
      "part19",
      "part2",
      "part6",
      "part8"
     ]
    },
    "extraURLs": [],
    "fileCount": 20,
    "modifiedDate": "days:3",
    "name": "vm1",
    "permanentDelete": false,
    "preExcluded": true,
    "readOnly": false,
    "recommend": false,
    "section": "~/VirtualMachines",
    "size": 20971520,
    "url": "file://<fixture>/home/VirtualMachines/vm1/"
   },
   {
    "cost": "needsConfirm",
    "detail": "Modified 6 months ago · 18 files",
    "evidence": {
     "descendants": [],
     "extensions": {
      ".无扩展名": 18
     },
     "markers": [],
     "namingPattern": "human",
     "topChildren": [
      "part0",
      "part13",
      "part15",
      "part16",
      "part17",
      "part2",
      "part6",
      "part8"
     ]
    },
    "extraURLs": [],
    "fileCount": 18,
    "modifiedDate": "days:200",
    "name": "vm2",
    "permanentDelete": false,
    "preExcluded": true,
    "readOnly": false,
    "recommend": false,
    "section": "~/VirtualMachines",
    "size": 18874368,
    "url": "file://<fixture>/home/VirtualMachines/vm2/"
   },
   {
    "cost": "needsConfirm",
    "detail": "Modified 3 days ago",
    "evidence": {
     "descendants": [],
     "extensions": {
      ".csv": 1
     },
     "markers": [],
     "namingPattern": "human",
     "topChildren": []
    },
    "extraURLs": [],
    "fileCount": 1,
    "modifiedDate": "days:3",
    "name": "a.csv",
    "permanentDelete": false,
    "preExcluded": true,
    "readOnly": false,
    "recommend": false,
    "section": "~/datasets",
    "size": 31457280,
    "url": "file://<fixture>/home/datasets/a.csv"
   },
   {
    "cost": "needsConfirm",
    "detail": "Modified 3 days ago",
    "evidence": {
     "descendants": [],
     "extensions": {
      ".csv": 1
     },
     "markers": [],
     "namingPattern": "human",
     "topChildren": []
    },
    "extraURLs": [],
    "fileCount": 1,
    "modifiedDate": "days:3",
    "name": "b.csv",
    "permanentDelete": false,
    "preExcluded": true,
    "readOnly": false,
    "recommend": false,
    "section": "~/datasets",
    "size": 31457280,
    "url": "file://<fixture>/home/datasets/b.csv"
   }
  ],
  "kind": "unknownLarge"
 }
]
)json";

TEST(QuickScanHome, FindsWhatEachStageFoundWalkingOnItsOwn) {
    TempDir t;
    buildHome(t);
    // Taken once, ahead of the stamping, and handed to each later call that needs the time.
    const auto now = std::chrono::system_clock::now();
    // The extra 12 hours put each age in the middle of a day, so a slow run does not tip 3 days
    // into 4. In webapp the folder, its node_modules and package.json are set to 120 days while
    // src/index.js stays at 3, and the expected text gives the last activity as 3 days ago. The
    // locked folder loses its permissions only after this call.
    settle(t / "home", now, std::chrono::hours(24 * 3 + 12),
           {{"Downloads/movie.mkv", std::chrono::hours(24 * 40 + 12)},
            {"Documents/disk-2.img", std::chrono::hours(24 * 9 + 12)},
            {"Documents/webapp", std::chrono::hours(24 * 120 + 12)},
            {"Documents/webapp/node_modules", std::chrono::hours(24 * 120 + 12)},
            {"Documents/webapp/package.json", std::chrono::hours(24 * 120 + 12)},
            {"VirtualMachines/vm2", std::chrono::hours(24 * 200 + 12)}});
    ::chmod((t / "home/Documents/traps/locked").c_str(), 0);

    // Kept in a variable because the walks recorded during the scan are counted afterwards.
    const auto shared = withSharedWalks(homeContext(t));
    const auto together = scan(shared, {});
    const auto actual = normalised(together, t.path(), now, false);
    // The raw string starts with a line break after its opening bracket, which substr(1) drops,
    // and ends with one that dump does not write, which is added to `actual`. On a mismatch the
    // message prints the whole actual text, ready to be compared with the stored one.
    EXPECT_EQ(actual + "\n", std::string(kExpected).substr(1)) << actual;
    // Downloads, Desktop and Documents at least were each walked from the
    // disk once for all the stages that read them.
    EXPECT_GE(shared.walks->recordedCount(), 3u);

    // The stages each walking the disk on their own, as the file system lists
    // the folders here: the same items in the same order.
    const auto alone = withoutSharedPaths(ordered(runStages(stages(), homeContext(t), true, {})));
    // With `listingOrder` true nothing is sorted, so a change in the order of items or of first
    // children fails here even though the comparison with the stored text would let it pass. This
    // is fair because both runs read the same folders on the same file system.
    EXPECT_EQ(normalised(together, t.path(), now, true), normalised(alone, t.path(), now, true));
}

}  // namespace QuickScanHomeTest
}  // namespace tessary::ScanEngine

#include "core/scan/Duplicates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "core/i18n/Localization.h"
#include "support/TempDir.h"

namespace tessary::ScanEngine {
namespace DuplicatesTest {

namespace fs = std::filesystem;
using test::TempDir;
using namespace std::chrono_literals;

constexpr std::uintmax_t k60MiB = 60u << 20;

// A sparse file of `size` bytes whose content is `head` at 0 and `tail` at
// the end: cheap to make, and still read in full by the hashing.
fs::path sparse(const TempDir& t, std::string_view rel, std::uintmax_t size, std::string_view head = "H",
                std::string_view tail = "T", std::chrono::hours age = 0h) {
    const fs::path p = t.write(rel, head);
    fs::resize_file(p, size);
    {
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(size - tail.size()));
        f.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
    return p;
}

ScanContext contextFor(const TempDir& t) {
    ScanContext c;
    c.env.home = t.path();
    return c;
}

TEST(Duplicates, NewestCopyIsKeptAndOthersNameIt) {
    TempDir t;
    const auto oldest = sparse(t, "Downloads/a.iso", k60MiB, "H", "T", 3h);
    const auto newest = sparse(t, "Documents/c.iso", k60MiB, "H", "T", 1h);
    const auto middle = sparse(t, "Desktop/b.iso", k60MiB, "H", "T", 2h);
    int progress = 0;
    const auto items = findDuplicates(contextFor(t), [&](const std::string&) { ++progress; });
    EXPECT_EQ(progress, 1);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].url.path, middle);
    EXPECT_EQ(items[1].url.path, oldest);
    for (const auto& item : items) {
        EXPECT_EQ(item.detail, L("item.detail.sameAsFmt", std::string("c.iso")));
        ASSERT_TRUE(item.keptURL);
        EXPECT_EQ(item.keptURL->path, newest);
        EXPECT_EQ(item.size, static_cast<std::int64_t>(k60MiB));
        EXPECT_FALSE(item.recommend);
        EXPECT_EQ(item.cost, CostTag::needsConfirm);
    }
}

TEST(Duplicates, HeadsThenWholeContentDecide) {
    TempDir t;
    sparse(t, "Downloads/a.bin", k60MiB, "A");
    sparse(t, "Downloads/b.bin", k60MiB, "B");  // head differs
    sparse(t, "Documents/c.bin", k60MiB + 1, "C", "1");
    sparse(t, "Documents/d.bin", k60MiB + 1, "C", "2");  // same head, differs later
    EXPECT_TRUE(findDuplicates(contextFor(t), {}).empty());
}

// A large file is hashed in parts on several threads: every part counts,
// the last one too, and a byte that differs in any part keeps two files apart.
TEST(Duplicates, LargeFilesAreComparedInEveryPart) {
    TempDir t;
    constexpr std::uintmax_t k200MiB = 200u << 20;
    auto differAt = [&](std::string_view rel, std::uintmax_t offset, char byte) {
        const auto p = sparse(t, rel, k200MiB);
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(offset));
        f.put(byte);
        return p;
    };
    differAt("Downloads/middle-1.bin", 100u << 20, '1');
    differAt("Documents/middle-2.bin", 100u << 20, '2');
    sparse(t, "Downloads/last-1.bin", k200MiB + 7, "H", "1");
    sparse(t, "Documents/last-2.bin", k200MiB + 7, "H", "2");
    const auto kept = differAt("Downloads/same-1.bin", 150u << 20, 'S');
    const auto copy = differAt("Documents/same-2.bin", 150u << 20, 'S');
    fs::last_write_time(copy, fs::last_write_time(kept) - 1h);
    const auto items = findDuplicates(contextFor(t), {});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].url.path, copy);
    ASSERT_TRUE(items[0].keptURL);
    EXPECT_EQ(items[0].keptURL->path, kept);
}

TEST(Duplicates, HardLinksAndSkippedPlacesAreNeverDuplicates) {
    TempDir t;
    const auto a = sparse(t, "Downloads/a.bin", k60MiB);
    fs::create_directories(t / "Documents");
    fs::create_directories(t / "Desktop");
    fs::create_hard_link(a, t / "Documents/a-link.bin");
    fs::create_hard_link(a, t / "Desktop/a-link2.bin");
    EXPECT_TRUE(findDuplicates(contextFor(t), {}).empty());

    for (const char* rel : {"Documents/node_modules/x.bin", "Documents/p/Library/x.bin", "Documents/.hidden/x.bin",
                            "Desktop/Photos.photoslibrary/x.bin", "Downloads/.x.bin"})
        sparse(t, rel, k60MiB);
    EXPECT_TRUE(findDuplicates(contextFor(t), {}).empty());

    // A real copy next to the linked file: one item, and it never names one
    // of the file's own links as the kept copy.
    const auto copy = sparse(t, "Documents/copy.bin", k60MiB, "H", "T", 5h);
    const auto items = findDuplicates(contextFor(t), {});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].url.path, copy);
    ASSERT_TRUE(items[0].keptURL);
    EXPECT_TRUE(fs::equivalent(items[0].keptURL->path, a));
}

// Deleting a copy that has another name anywhere frees nothing: such a copy
// is the one kept, and never offered.
TEST(Duplicates, CopiesWithOtherNamesAreKeptNeverOffered) {
    struct Case {
        const char* name;
        std::vector<bool> linkedElsewhere;  // per copy, oldest first
        std::vector<int> offered;           // indexes of the copies offered
        int kept;                           // index of the copy they name
    };
    const std::vector<Case> cases = {
        {"the older copy has a link elsewhere", {true, false}, {1}, 0},
        {"every copy has a link elsewhere", {true, true}, {}, -1},
        {"one linked copy among three", {false, true, false}, {0, 2}, 1},
        {"no copy is linked", {false, false}, {0}, 1},
    };
    for (const auto& c : cases) {
        TempDir t;
        const char* folders[] = {"Downloads", "Documents", "Desktop"};
        std::vector<fs::path> copies;
        for (std::size_t i = 0; i < c.linkedElsewhere.size(); ++i) {
            const auto age = std::chrono::hours(10 - static_cast<int>(i));
            copies.push_back(sparse(t, std::string(folders[i]) + "/copy.iso", k60MiB, "H", "T", age));
            if (c.linkedElsewhere[i]) {
                fs::create_directories(t / "elsewhere");
                fs::create_hard_link(copies.back(), t / "elsewhere" / std::to_string(i));
            }
        }
        std::set<fs::path> offered, expected;
        for (int i : c.offered) expected.insert(copies[static_cast<std::size_t>(i)]);
        for (const auto& item : findDuplicates(contextFor(t), {})) {
            offered.insert(item.url.path);
            ASSERT_TRUE(item.keptURL) << c.name;
            EXPECT_EQ(item.keptURL->path, copies[static_cast<std::size_t>(c.kept)]) << c.name;
        }
        EXPECT_EQ(offered, expected) << c.name;
    }
}

TEST(Duplicates, SizeFloorIsFiftyMebibytes) {
    TempDir t;
    sparse(t, "Downloads/a", kDuplicateMinBytes - 1);
    sparse(t, "Documents/b", kDuplicateMinBytes - 1);
    EXPECT_TRUE(findDuplicates(contextFor(t), {}).empty());
    sparse(t, "Downloads/c", kDuplicateMinBytes);
    sparse(t, "Documents/d", kDuplicateMinBytes);
    EXPECT_EQ(findDuplicates(contextFor(t), {}).size(), 1u);
}

// A candidate swapped for a FIFO between the walk and the hashing is left
// out at once: no open waits for a writer, and the other copies still match.
TEST(Duplicates, ACandidateSwappedForAFifoEndsTheHashingAtOnce) {
    TempDir t;
    const auto a = sparse(t, "Downloads/a.iso", k60MiB, "H", "T", 3h);
    const auto b = sparse(t, "Desktop/b.iso", k60MiB, "H", "T", 2h);
    const auto swapped = sparse(t, "Documents/c.iso", k60MiB, "H", "T", 1h);
    const auto swap = [&](const std::string&) {
        fs::remove(swapped);
        ASSERT_EQ(::mkfifo(swapped.c_str(), 0600), 0);
    };
    auto finding = std::async(std::launch::async, [&] { return findDuplicates(contextFor(t), swap); });
    const bool finished = finding.wait_for(60s) == std::future_status::ready;
    // A hashing stuck in an open is let go, so that the test can end.
    while (finding.wait_for(20ms) != std::future_status::ready) {
        const int fd = ::open(swapped.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    ASSERT_TRUE(finished) << "the hashing waited on a FIFO";
    const auto items = finding.get();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].url.path, a);
    ASSERT_TRUE(items[0].keptURL);
    EXPECT_EQ(items[0].keptURL->path, b);
}

}  // namespace DuplicatesTest
}  // namespace tessary::ScanEngine

/*
 * Runs a real clean over a throwaway cache folder and checks that the figures it yields match the
 * disk, not the scan. A fixture writes the files and builds the scan item, then a case alters the
 * folder while the item keeps its old figures. The test measures what is left, runs the clean, and
 * follows the same two numbers through progress, outcome, result and history record.
 */
#include "core/clean/DiskCleanExecution.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace tessary {
namespace DiskCleanExecutionTest {
namespace fs = std::filesystem;
using test::TempDir;

// An administrator step is never reached here: no item asks for one.
struct NoRunner final : AdminScriptRunner {
    AdminRunResult run(std::string_view, std::string_view) const override {
        ADD_FAILURE() << "no administrator step expected";
        return AdminRunResult::failed("unexpected");
    }
};

// Both the home and the system root point into the temporary tree, the root being the folder that
// holds the home.
CleanServices servicesFor(const fs::path& home) {
    Environment env;
    env.home = home;
    env.systemRoot = home.parent_path();
    return CleanServices::standard(env);
}

// Counts allocated blocks in 512-byte units rather than the file's length, and does not follow
// symbolic links. A failed lstat fails the test but still returns 0, as the struct starts zeroed.
std::int64_t allocated(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

// The cache as the scan saw it: ten files of 64 KiB.
struct ScannedCache {
    // Declaration order matters: home is built from t, and cache from home.
    TempDir t;
    fs::path home = t / "home";
    fs::path cache = home / ".cache/go-build";
    ScanItem item;

    ScannedCache() {
        std::int64_t size = 0;
        for (int i = 0; i < 10; ++i)
            size += allocated(t.writeSized("home/.cache/go-build/f" + std::to_string(i), 65536));
        item = ScanItem{.url = FileUrl::directory(cache), .name = "go-build", .size = size, .fileCount = 10};
    }
};

// The cache changed between the scan and the clean: what is reported while
// it runs, what each item records and what the history keeps are the bytes
// and files that really went, not the plan's figures.
TEST(DiskCleanExecution, AFolderThatChangedSinceTheScanRecordsWhatReallyWent) {
    struct Case {
        const char* what;
        std::function<void(ScannedCache&)> change;
    };
    const std::vector<Case> cases = {
        {"seven of ten files went meanwhile",
         [](ScannedCache& c) {
             for (int i = 0; i < 7; ++i) fs::remove(c.cache / ("f" + std::to_string(i)));
         }},
        {"five files came meanwhile",
         [](ScannedCache& c) {
             for (int i = 0; i < 5; ++i) c.t.writeSized("home/.cache/go-build/sub/n" + std::to_string(i), 4096);
         }},
        {"a hard link's other name stays: its bytes are not freed",
         [](ScannedCache& c) { fs::create_hard_link(c.cache / "f0", c.home / "kept-f0"); }},
        {"nothing changed", [](ScannedCache&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScannedCache cache;
        c.change(cache);
        // The expected figures must be taken after the change and before the run, which deletes
        // the folder. With seven files gone, 3 remain; with five added, 15.
        std::int64_t bytes = 0;
        std::int64_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(cache.cache)) {
            if (!e.is_regular_file()) continue;
            ++files;
            if (fs::hard_link_count(e.path()) == 1) bytes += allocated(e.path());
        }
        // An empty folder would let the comparisons below pass with zeros.
        ASSERT_GT(files, 0);

        // No byte total is -1, so the check below also fails if progress is never reported. Later
        // calls overwrite earlier ones, leaving the last figure.
        std::int64_t reported = -1;
        const std::vector<ScanItem> items{cache.item};
        const auto outcomes =
            DiskCleanExecution::run(items, AdminCleaner::Roots::system(), NoRunner{}, servicesFor(cache.home),
                                    [&](const DiskCleanExecution::Progress& p) { reported = p.freedBytes; });
        ASSERT_EQ(outcomes.size(), 1u);
        ASSERT_TRUE(outcomes[0].record);
        EXPECT_FALSE(outcomes[0].failure);
        EXPECT_FALSE(fs::exists(cache.cache));
        EXPECT_EQ(outcomes[0].record->size, bytes);
        EXPECT_EQ(outcomes[0].record->fileCount, files);
        EXPECT_EQ(reported, bytes);

        const std::vector<std::optional<DiskCleanOutcome>> stored(outcomes.begin(), outcomes.end());
        const CleanResult result = DiskCleanExecution::resultOf(items, stored, 1.0);
        EXPECT_EQ(result.freedBytes, bytes);
        EXPECT_EQ(result.fileCount, files);
        const CleanRecord record = DiskCleanExecution::recordOf(result, Date{}, std::nullopt);
        EXPECT_EQ(record.freedBytes, bytes);
        EXPECT_EQ(record.fileCount, files);
        ASSERT_EQ(record.items.size(), 1u);
        EXPECT_EQ(record.items[0].size, bytes);
    }
}

}  // namespace DiskCleanExecutionTest
}  // namespace tessary

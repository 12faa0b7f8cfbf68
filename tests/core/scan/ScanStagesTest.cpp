/*
 * Runs the scan stages against temporary homes, both singly through a stage's own run and together
 * through the quick, gated and full scans. Each context points home, system root and external
 * tools into the temporary folder, so the results depend on the fixture and not on the machine.
 * The tests then check the progress lines, which groups come back, and that no file is offered or
 * counted twice when several stages or rules reach it.
 */
#include "core/scan/ScanStages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "ScanFixture.h"
#include "core/i18n/Localization.h"
#include "core/rules/RulePack.h"
#include "core/scan/Duplicates.h"
#include "support/TempDir.h"

namespace tessary::ScanEngine {
namespace ScanStagesTest {

using test::TempDir;

TEST(ScanStages, TableAndGatedStages) {
    ASSERT_EQ(stages().size(), 15u);
    EXPECT_EQ(stages().front().step, "scan.step.systemCache");
    EXPECT_EQ(stages().back().kinds, (std::vector<GroupKind>{GroupKind::repoArtifacts, GroupKind::unknownLarge}));
    std::vector<std::string> gated;
    // The comparison is ordered, so these four stages must also keep their relative order.
    for (const auto& s : fdaStages()) gated.push_back(s.step);
    EXPECT_EQ(gated, (std::vector<std::string>{"scan.step.appLeftover", "scan.step.deviceBackups",
                                               "scan.step.mailAttachments", "scan.step.trash"}));
}

TEST(ScanStages, EmptyHomeGivesFifteenLinesAndNoGroups) {
    TempDir t;
    ScanContext c;
    c.env.home = t / "home";
    c.env.systemRoot = t / "root";
    c.env.dataHome = t / "data";
    // A tool path that doesn't exist keeps the installed programs out of the result.
    c.env.tools["git"] = t / "none";
    c.env.tools["codesign"] = t / "none";
    c.env.tools["simctl"] = t / "none";
    c.pack = std::make_shared<RulePack>();
    std::mutex lock;
    std::vector<std::string> lines;
    // The callback locks because stages may report from several threads at once; the vector is
    // read only after the scan has returned.
    const auto groups = scanQuick(c, [&](const std::string& line) {
        std::lock_guard guard(lock);
        lines.push_back(line);
    });
    EXPECT_TRUE(groups.empty());
    // Stages may finish in any order, so a line counts as done with any position k from 1 to 15.
    // Other progress lines are ignored, which is why the total number of lines isn't checked here.
    std::size_t done = 0;
    for (const auto& line : lines)
        for (const auto& s : stages())
            for (int k = 1; k <= 15; ++k)
                if (line == L("scan.step.doneFmt", L(s.step), std::to_string(k), std::string("15"))) ++done;
    EXPECT_EQ(done, 15u);

    // The vector is shared with the first scan and must be emptied first. Here every line counts:
    // four gated stages, four lines.
    lines.clear();
    EXPECT_TRUE(scanFDAOnly(c, [&](const std::string& line) {
                    std::lock_guard guard(lock);
                    lines.push_back(line);
                }).empty());
    EXPECT_EQ(lines.size(), 4u);
}

TEST(ScanStages, AFileTwoStagesWouldOfferIsOneItemCountedOnce) {
    TempDir t;
    namespace fs = std::filesystem;
    // An old backup in Downloads, large enough for both stages, and a newer
    // copy in Documents that the duplicates stage keeps.
    const std::int64_t size = kDuplicateMinBytes + 4096;
    // Reserved blocks read as zeros: the two have the same content.
    const auto backup = test::allocate(t, "home/Downloads/disk-image-backup.iso", size);
    test::allocate(t, "home/Documents/disk-image-backup.iso", size);
    // Backdating comes after the allocation, which would otherwise set a fresh time. The Documents
    // copy keeps its new time and is therefore the one the duplicates stage retains.
    fs::last_write_time(backup, fs::file_time_type::clock::now() - std::chrono::hours(48));

    ScanContext c;
    c.env.home = t / "home";
    c.env.systemRoot = t / "root";
    c.env.dataHome = t / "home/.local/share";
    for (const char* tool : {"git", "codesign", "simctl"}) c.env.tools[tool] = t / "none";
    RuleEntry downloads;
    downloads.id = "downloads";
    downloads.path = "~/Downloads";
    downloads.minSizeMB = 1;
    RulePack pack;
    pack.groups.push_back(RuleGroup{.kind = "largeDownloads", .entries = {downloads}});
    c.pack = std::make_shared<RulePack>(std::move(pack));

    // Each stage on its own offers the backup.
    for (const char* step : {"scan.step.largeDownloads", "scan.step.duplicates"}) {
        // Establishes the overlap first: if either stage missed the backup on its own, the single
        // item in the full scan below would prove nothing.
        for (const auto& stage : stages()) {
            if (stage.step == step) {
                const auto alone = stage.run(c, {});
                ASSERT_EQ(alone.size(), 1u) << step;
                ASSERT_EQ(alone[0].items.size(), 1u) << step;
                EXPECT_EQ(alone[0].items[0].url.path, backup) << step;
            }
        }
    }
    // The full scan has to settle the overlap. The total must equal one file's size, not two, and
    // the only group left is largeDownloads, so the duplicates stage contributes no group once its
    // sole item is taken.
    const auto groups = scan(c, {});
    std::int64_t total = 0;
    int offered = 0;
    for (const auto& g : groups) {
        total += g.totalSize();
        for (const auto& item : g.items) offered += item.url.path == backup;
    }
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(total, static_cast<std::int64_t>(size));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].kind, GroupKind::largeDownloads);
}

// The places the rules name below ~/.cache, ~/.config and ~/.local/share
// lie where $XDG_CACHE_HOME, $XDG_CONFIG_HOME and $XDG_DATA_HOME moved them;
// variables that name the defaults (written with a trailing slash) find
// each item once.
TEST(ScanStages, RulePlacesFollowTheXdgFolders) {
    namespace fs = std::filesystem;
    // The three folders are relative to the temporary folder, so they serve both for writing files
    // and for building the expected keys.
    struct Case {
        std::string label;
        std::string cache;
        std::string config;
        std::string data;
    };
    for (const Case& row : {Case{"moved", "xdg-cache", "xdg-config", "xdg-data"},
                            Case{"defaults", "home/.cache/", "home/.config/", "home/.local/share/"}}) {
        SCOPED_TRACE(row.label);
        TempDir t;
        const std::vector<std::pair<std::string, std::int64_t>> files = {
            {row.cache + "/pip/http/a", 60 * test::kMiB},
            {row.cache + "/thumbnails/large/a.png", 12 * test::kMiB},
            {row.cache + "/mozilla/firefox/p.default/cache2/x", 12 * test::kMiB},
            {row.cache + "/huggingface/hub/models--org--small/blob", 120 * test::kMiB},
            {row.config + "/Code/logs/20240101T101010/main.log", 12 * test::kMiB},
            {row.config + "/Slack/Cache/Cache_Data/data_1", 2 * test::kMiB},
            {row.data + "/pnpm/store/v3/files/a", 60 * test::kMiB},
        };
        // Each listed path becomes a folder of pieces, not a file: the 60 MiB "pip/http/a" holds
        // part0 to part59.
        for (const auto& [rel, bytes] : files) test::allocateInPieces(t, rel, bytes);

        ScanContext c;
        c.env.home = t / "home";
        c.env.systemRoot = t / "root";
        c.env.cacheHome = t / row.cache;
        c.env.configHome = t / row.config;
        c.env.dataHome = t / row.data;
        c.env.stateHome = t / "home/.local/state";
        for (const char* tool : {"git", "codesign", "simctl", "journalctl"}) c.env.tools[tool] = t / "none";
        c.fullDiskAccess = [] { return true; };
        // An empty set means the process list was read and nothing runs; nullopt would mean it
        // couldn't be read, which withholds the recommendation from guarded items.
        c.running = {[] { return std::map<std::string, std::string>{}; },
                     [] { return std::optional<std::set<std::string>>(std::set<std::string>{}); }};

        std::map<std::string, int> offered;
        for (const auto& g : scan(c, {})) {
            for (const auto& item : g.items) {
                // The "defaults" row brings trailing and doubled slashes. Normalizing here and in
                // the helper below makes both spellings yield one key, such as "home/.cache/pip".
                const fs::path path = item.url.path.lexically_normal();
                // Each file below at most one offered item.
                ++offered[path.lexically_relative(t.path()).string()];
            }
        }
        const auto in = [&](const std::string& base, const std::string& rest) {
            return (fs::path(base) / rest).lexically_normal().string();
        };
        for (const std::string& expected :
             {in(row.cache, "pip"), in(row.cache, "thumbnails"), in(row.cache, "mozilla/firefox"),
              in(row.config, "Code/logs"), in(row.config, "Slack/Cache"), in(row.data, "pnpm/store")}) {
            // Indexing inserts a zero for a path that was never offered, so a missing item fails
            // as 0 and a repeated one as 2. The added zeros don't affect the sums below.
            EXPECT_EQ(offered[expected], 1) << expected;
        }
        // Catches nested offers that the exact keys miss: "pip" and "pip/http" offered together
        // would cover the same file twice. The appended slash stops "pip" from matching a sibling
        // such as "pipx". Zero is allowed, since a file here need not be offered at all.
        for (const auto& [file, bytes] : files) {
            int covering = 0;
            for (const auto& [path, count] : offered) {
                if (fs::path(file).lexically_normal().string().starts_with(path + "/")) covering += count;
            }
            EXPECT_LE(covering, 1) << file;
        }
    }
}

}  // namespace ScanStagesTest
}  // namespace tessary::ScanEngine

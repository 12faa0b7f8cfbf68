#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ScanFixture.h"
#include "core/i18n/Localization.h"
#include "core/rules/RuleLoader.h"
#include "core/scan/ScanStages.h"
#include "support/TempDir.h"

namespace tessary::ScanEngine {
namespace LinuxPlacesTest {

namespace fs = std::filesystem;
using test::TempDir;
using namespace std::chrono_literals;

// The first bytes of an ELF file of the given class (1: 32-bit, 2: 64-bit),
// byte order (1: little, 2: big endian) and e_type (2: executable, 4: core),
// padded to one block.
std::string elf(char elfClass, char order, unsigned type) {
    std::string bytes(4096, '\0');
    bytes.replace(0, 4, "\177ELF");
    bytes[4] = elfClass;
    bytes[5] = order;
    bytes[6] = 1;
    bytes[order == 1 ? 16 : 17] = static_cast<char>(type);
    return bytes;
}

// `sized`: the file itself takes the bytes; `filled`: its folder does, in
// pieces beside it.
enum class Make { elfCore, elfCoreBigEndian, elfExecutable, text, sized, filled };

struct Row {
    std::string file;  // below the fixture folder
    Make make;
    std::int64_t bytes;  // for sized files
    std::chrono::hours age;
    std::optional<std::string> offeredAs;  // the item's path, when offered
    bool ticked;
};

// Each Linux place the rules know, beside what must never be offered next to
// it: core dumps by their header (not a program or a folder named core),
// unfinished downloads a day old (not one being written), the editor's and
// the Discord Flatpak's caches (not the settings and stores beside them, and
// the offline data of web views unticked), rotated logs in the app log
// places (never the live log, nor a numbered or compressed file that is no
// log by its name or its folder).
TEST(LinuxPlaces, EachPlaceIsOfferedAndItsNeighboursNeverAre) {
    const std::int64_t big = 12 * test::kMiB, log = 128 * test::kKiB;
    const std::vector<Row> rows = {
        {"home/core.1234", Make::elfCore, 0, 0h, "home/core.1234", true},
        {"home/projects/app/build/core", Make::elfCore, 0, 0h, "home/projects/app/build/core", true},
        {"home/dumps/player.core", Make::elfCoreBigEndian, 0, 0h, "home/dumps/player.core", true},
        {"home/bin/core", Make::elfExecutable, 0, 0h, std::nullopt, false},
        {"home/projects/web/node_modules/core/index.js", Make::text, 0, 0h, std::nullopt, false},
        {"home/src/core/core.c", Make::text, 0, 0h, std::nullopt, false},
        {"home/notes/core.txt", Make::text, 0, 0h, std::nullopt, false},

        {"home/Downloads/distro.iso.crdownload", Make::sized, log, 48h, "home/Downloads/distro.iso.crdownload", false},
        {"home/Downloads/film.mkv.part", Make::sized, log, 30h, "home/Downloads/film.mkv.part", false},
        {"home/Downloads/fresh.iso.crdownload", Make::sized, 300 * test::kMiB, 0h, std::nullopt, false},
        {"home/Downloads/Editor-x86_64.AppImage", Make::sized, 300 * test::kMiB, 900h, std::nullopt, false},

        {"config/Code/Cache/Cache_Data/data_1", Make::filled, big, 0h, "config/Code/Cache", true},
        {"config/Code/Code Cache/js/index", Make::filled, big, 0h, "config/Code/Code Cache", true},
        {"config/Code/GPUCache/data_0", Make::filled, big, 0h, "config/Code/GPUCache", true},
        {"config/Code/GPUPersistentCache/data_0", Make::filled, big, 0h, "config/Code/GPUPersistentCache", true},
        {"config/Code/DawnGraphiteCache/data_0", Make::filled, big, 0h, "config/Code/DawnGraphiteCache", true},
        {"config/Code/DawnWebGPUCache/data_0", Make::filled, big, 0h, "config/Code/DawnWebGPUCache", true},
        {"config/Code/Crashpad/completed/a.dmp", Make::filled, big, 0h, "config/Code/Crashpad", true},
        {"config/Code/Service Worker/CacheStorage/a/b", Make::filled, big, 0h,
         "config/Code/Service Worker/CacheStorage", false},
        {"config/Code/Service Worker/ScriptCache/a", Make::filled, big, 0h, "config/Code/Service Worker/ScriptCache",
         false},
        {"config/Code/User/workspaceStorage/f00/Cache/state", Make::filled, big, 0h, std::nullopt, false},
        {"config/Code/User/globalStorage/state.vscdb", Make::filled, big, 0h, std::nullopt, false},
        {"config/Code/User/settings.json", Make::text, 0, 0h, std::nullopt, false},
        {"config/VSCodium/GPUCache/data_0", Make::filled, big, 0h, "config/VSCodium/GPUCache", true},
        {"config/Code - OSS/Code Cache/js/index", Make::filled, big, 0h, "config/Code - OSS/Code Cache", true},

        {"home/.var/app/com.discordapp.Discord/config/discord/Cache/Cache_Data/f", Make::filled, 2 * test::kMiB, 0h,
         "home/.var/app/com.discordapp.Discord/config/discord/Cache", true},
        {"home/.var/app/com.discordapp.Discord/config/discord/Code Cache/js/f", Make::filled, 2 * test::kMiB, 0h,
         "home/.var/app/com.discordapp.Discord/config/discord/Code Cache", true},
        {"home/.var/app/com.discordapp.Discord/config/discord/GPUCache/f", Make::filled, 2 * test::kMiB, 0h,
         "home/.var/app/com.discordapp.Discord/config/discord/GPUCache", true},
        {"home/.var/app/com.discordapp.Discord/config/discord/Local Storage/leveldb/000003.log", Make::filled,
         2 * test::kMiB, 0h, std::nullopt, false},
        {"home/.var/app/com.discordapp.Discord/config/discord/settings.json", Make::filled, 2 * test::kMiB, 0h,
         std::nullopt, false},

        {"state/syncer/syncer.log.1", Make::sized, log, 0h, "state/syncer/syncer.log.1", true},
        {"state/syncer/syncer.log.4.gz", Make::sized, log, 0h, "state/syncer/syncer.log.4.gz", true},
        {"state/syncer/logs/syncer.2.gz", Make::sized, log, 0h, "state/syncer/logs/syncer.2.gz", true},
        {"state/syncer/log/syncer.3", Make::sized, log, 0h, "state/syncer/log/syncer.3", true},
        {"state/syncer/syncer.log", Make::sized, log, 0h, std::nullopt, false},
        {"state/syncer/syncer.2.gz", Make::sized, log, 0h, std::nullopt, false},
        {"state/syncer/backup.tar.gz", Make::sized, log, 0h, std::nullopt, false},
        {"state/syncer/thesis.tex.1", Make::sized, log, 0h, std::nullopt, false},
        {"config/Chat/logs/main.log.1", Make::sized, log, 0h, "config/Chat/logs/main.log.1", true},
        {"config/Chat/logs/main.log.3.gz", Make::sized, log, 0h, "config/Chat/logs/main.log.3.gz", true},
        {"config/Chat/logs/main.log", Make::sized, log, 0h, std::nullopt, false},
        {"config/Chat/backup.1", Make::sized, log, 0h, std::nullopt, false},
        {"cache/indexer/indexer.log.1", Make::sized, log, 0h, "cache/indexer/indexer.log.1", true},
        {"cache/indexer/index.gz", Make::sized, log, 0h, std::nullopt, false},
    };

    TempDir t;
    for (const Row& row : rows) {
        fs::path p;
        switch (row.make) {
            case Make::elfCore:
                p = t.write(row.file, elf(2, 1, 4));
                break;
            case Make::elfCoreBigEndian:
                p = t.write(row.file, elf(1, 2, 4));
                break;
            case Make::elfExecutable:
                p = t.write(row.file, elf(2, 1, 2));
                break;
            case Make::text:
                p = t.write(row.file, "core\n");
                break;
            case Make::sized:
                p = test::allocate(t, row.file, row.bytes);
                break;
            case Make::filled:
                test::allocateInPieces(t, fs::path(row.file).parent_path().string(), row.bytes);
                p = t.write(row.file, "x");
                break;
        }
        fs::last_write_time(p, fs::file_time_type::clock::now() - row.age);
    }

    ScanContext c = test::ruleContext(t, RuleLoader::shared());
    c.env.cacheHome = t / "cache";
    c.env.configHome = t / "config";
    c.env.dataHome = t / "home/.local/share";
    c.env.stateHome = t / "state";
    for (const char* tool : {"git", "codesign", "simctl", "journalctl"}) c.env.tools[tool] = t / "none";

    // The groups the rules' places feed; the other stages judge the same
    // fixture by their own measures (equal files, large folders).
    const std::set<GroupKind> ruleKinds = {GroupKind::systemCache, GroupKind::appData, GroupKind::imCache,
                                           GroupKind::largeDownloads, GroupKind::browserCache};
    std::map<std::string, const ScanItem*> offered;
    const auto groups = scan(c, {});
    for (const auto& g : groups) {
        if (!ruleKinds.contains(g.kind)) continue;
        for (const auto& item : g.items) offered[item.url.path.lexically_relative(t.path()).string()] = &item;
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        if (row.offeredAs) {
            const auto it = offered.find(*row.offeredAs);
            ASSERT_NE(it, offered.end());
            EXPECT_EQ(it->second->recommend, row.ticked);
            continue;
        }
        for (const auto& [path, item] : offered) {
            EXPECT_FALSE(row.file == path || row.file.starts_with(path + "/")) << "offered as " << path;
        }
    }
    // The editor's offline data says what it is, and each item names its app.
    const ScanItem* offline = offered.at("config/Code/Service Worker/CacheStorage");
    EXPECT_EQ(offline->detail, L("rule.detail.serviceWorkerCache"));
    EXPECT_EQ(offline->name, L("rule.app.vscode") + " · CacheStorage");
    EXPECT_EQ(offered.at("config/Code/GPUCache")->name, L("rule.app.vscode") + " · GPUCache");
    EXPECT_EQ(offered.at("home/Downloads/film.mkv.part")->detail, L("rule.detail.partialDownloads"));
    EXPECT_EQ(offered.at("home/core.1234")->detail, L("rule.detail.coreDumps"));
}

}  // namespace LinuxPlacesTest
}  // namespace tessary::ScanEngine

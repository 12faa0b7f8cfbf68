#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "core/support/Json.h"
#include "support/TempDir.h"

namespace tessary {
namespace CliFlowTest {

namespace fs = std::filesystem;

TEST(CliFlow, AHistoryThatCannotBeWrittenStillPrintsTheOutcome) {
    test::TempDir tmp;
    const fs::path blob = tmp.writeSized("home/Library/Caches/org.example.cache/blob", 6'000'000);
    tmp.mkdir("root");
    // A folder where the history file belongs: no record can be written.
    tmp.mkdir("home/.local/share/Tessary/history.json");

    const auto run =
        test::runCli({"flow", "quick", "--home", (tmp / "home").string(), "--root", (tmp / "root").string(),
                      "--resources", TESSARY_SOURCE_RESOURCES, "--clean-all", "--yes", "--runner", "sh"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("history"), std::string::npos) << run.err;
    auto out = Json::parseText(run.out);
    ASSERT_TRUE(out.has_value()) << run.out << run.err;
    EXPECT_EQ((*out)["flow"], "done") << run.out;
    ASSERT_TRUE((*out)["result"].is_object()) << run.out;
    EXPECT_GE((*out)["result"]["freedBytes"].get<std::int64_t>(), 6'000'000) << run.out;
    EXPECT_TRUE((*out)["history"].is_null());
    ASSERT_TRUE((*out)["historyFailure"].is_string()) << run.out;
    EXPECT_FALSE(fs::exists(blob));
}

// A default quick cleanup, confirmed, leaves what may be wanted again: the
// Trash, and the data of apps removed since the last scan (a Flatpak's
// folder, the settings dpkg keeps of a removed package), offered unticked.
TEST(CliFlow, ADefaultQuickCleanupLeavesTheTrashAndRemovedAppsData) {
    test::TempDir tmp;
    const fs::path home = tmp / "home";
    tmp.mkdir("root");
    tmp.write("home/.local/share/Tessary/desktop_app_inventory.json",
              R"([{"kind":"flatpak","id":"org.example.Notes","name":"Notes","deployment":")" +
                  (home / ".local/share/flatpak/app/org.example.Notes").string() +
                  R"("},{"kind":"debianPackage","id":"inkscape","name":"Inkscape","desktopFile":")" +
                  (tmp / "root/usr/share/applications/inkscape.desktop").string() + R"("}])");
    const std::vector<fs::path> kept = {
        tmp.writeSized("home/.var/app/org.example.Notes/data/notes.txt", 2'000'000),
        tmp.writeSized("home/.config/inkscape/preferences.xml", 2'000'000),
        tmp.writeSized("home/.local/share/Trash/files/report.pdf", 4'000'000),
        tmp.write("home/.local/share/Trash/info/report.pdf.trashinfo",
                  "[Trash Info]\nPath=/home/u/report.pdf\nDeletionDate=2026-01-01T10:00:00\n"),
    };
    // What the default selection does clean, so that the run is a real one.
    const fs::path cache = tmp.writeSized("home/.cache/pre-commit/blob", 6'000'000);

    const auto run = test::runCli({"flow", "quick", "--home", home.string(), "--root", (tmp / "root").string(),
                                   "--resources", TESSARY_SOURCE_RESOURCES, "--yes", "--runner", "sh"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Notes"), std::string::npos) << run.out;
    for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_FALSE(fs::exists(cache));
}

// The deep road scans only with an AI service: the flag is that service, and
// a road refused for want of one fails.
TEST(CliFlow, TheDeepRoadScansWithTheServiceItIsGivenAndFailsWhenRefused) {
    struct Case {
        bool withService;
        int exitCode;
        bool refused;
    };
    for (const Case c : {Case{true, 0, false}, Case{false, 1, true}}) {
        SCOPED_TRACE(c.withService);
        test::TempDir tmp;
        tmp.writeSized("home/Downloads/big.bin", 1'000'000);
        tmp.mkdir("root");
        std::vector<std::string> args{"flow",        "deep",
                                      "--home",      (tmp / "home").string(),
                                      "--root",      (tmp / "root").string(),
                                      "--resources", TESSARY_SOURCE_RESOURCES};
        // Nothing listens on the discard port: the report fails at once.
        if (c.withService) args.insert(args.end(), {"--ai-base-url", "http://127.0.0.1:9"});
        const auto run = test::runCli(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        auto out = Json::parseText(run.out);
        ASSERT_TRUE(out.has_value()) << run.out << run.err;
        EXPECT_EQ((*out)["stoppedAt"] == "scan_refused", c.refused) << run.out;
    }
}

}  // namespace CliFlowTest
}  // namespace tessary

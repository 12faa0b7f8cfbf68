#include "core/apps/RemovedDesktopApps.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopAppsFixture.h"

namespace tessary {
namespace RemovedDesktopAppsTest {

namespace fs = std::filesystem;
using DesktopApps::App;
using DesktopApps::Kind;
using DesktopAppsFixture::Fixture;
using DesktopAppsFixture::write;

App package(const Fixture& f, const std::string& id, const std::string& name, const std::string& wmClass,
            const std::string& icon) {
    App app;
    app.kind = Kind::debianPackage;
    app.id = id;
    app.name = name;
    app.desktopFile = f.root / "usr/share/applications" / (id + ".desktop");
    app.startupWMClass = wmClass;
    app.execName = id;
    app.icon = icon;
    return app;
}

// The leftovers' paths below the home folder, "?" marking one offered
// unticked, with the app each is told as.
std::vector<std::string> found(const Fixture& f, const std::vector<App>& installed, const fs::path& record) {
    std::vector<std::string> out;
    for (const auto& [app, item] : RemovedDesktopApps::leftovers(f.env, installed, record)) {
        out.push_back(app.name + ": " + fs::relative(item.url(), f.home).string() +
                      (item.selectedByDefault() ? "" : " ?"));
    }
    std::ranges::sort(out);
    return out;
}

// A record of an earlier scan holds editors, a chat app and apps named like
// the desktop's, this program's and an installed app's folders; of those
// removed since, the folders named after them are offered, and nothing that
// is the desktop's, this program's or an installed app's.
TEST(RemovedDesktopAppsTest, FoldersOfAppsTheRecordHeldAndTheDesktopNoLongerHolds) {
    Fixture f("removed");
    const fs::path h = f.home;
    const std::vector<App> installed = DesktopApps::installedApps(f.env, f.options);
    ASSERT_FALSE(installed.empty());

    App slack;
    slack.kind = Kind::flatpak;
    slack.id = "com.slack.Slack";
    slack.name = "Slack";
    slack.deployment = h / ".local/share/flatpak/app/com.slack.Slack";
    slack.startupWMClass = "Slack";
    const std::vector<App> recorded = {
        package(f, "code", "Visual Studio Code", "Code", "vscode"),
        slack,
        // Still installed: hello's entry is there.
        package(f, "hello", "Hello", "Hello-App", "hello"),
        // Gone, but named like the desktop's folders, this program's and an
        // installed app's.
        package(f, "autostart", "Autostart", "keyrings", "dconf"),
        package(f, "tessary", "Tessary", "Morvanta", "tessary"),
        package(f, "paint-old", "Old Paint", "org.example.Paint", "editor"),
        // Removed, its package's entry still in place: not proved gone.
        package(f, "writer", "Writer", "Writer", "writer"),
    };
    for (const fs::path& p :
         {h / ".config/Code/User/settings.json", h / ".vscode/extensions/x", h / ".config/Slack/Cookies",
          h / ".var/app/com.slack.Slack/config/x", h / ".config/hello/h", h / ".config/autostart/a.desktop",
          h / ".local/share/keyrings/login.keyring", h / ".config/dconf/user", h / ".config/Morvanta/Tessary.conf",
          h / ".local/share/Tessary/history.json", h / ".config/org.example.Paint/p", h / ".config/editor/e",
          h / ".config/Writer/w", h / ".cache/code/c"}) {
        write(p, "data");
    }
    const fs::path record = RemovedDesktopApps::fileURL(f.env);
    ASSERT_TRUE(RemovedDesktopApps::save(recorded, record));

    EXPECT_EQ(found(f, installed, record),
              (std::vector<std::string>{"Slack: .config/Slack ?", "Slack: .var/app/com.slack.Slack",
                                        "Visual Studio Code: .cache/code", "Visual Studio Code: .config/Code",
                                        "Visual Studio Code: .vscode ?"}));

    // The record now holds the installed apps and the removed ones that
    // left something; once their data is gone, they leave it too.
    std::vector<std::string> ids;
    for (const App& app : RemovedDesktopApps::load(record)) ids.push_back(app.id);
    EXPECT_EQ(ids.size(), installed.size() + 2);
    EXPECT_NE(std::ranges::find(ids, "code"), ids.end());
    for (const char* gone : {".config/Code", ".vscode", ".cache/code", ".config/Slack", ".var/app/com.slack.Slack"})
        fs::remove_all(h / gone);
    EXPECT_EQ(found(f, installed, record), std::vector<std::string>{});
    EXPECT_EQ(RemovedDesktopApps::load(record).size(), installed.size());
}

// A damaged record gives no removed apps and is replaced by the apps seen
// now; nothing is offered on the first scan.
TEST(RemovedDesktopAppsTest, AMissingOrDamagedRecordOffersNothing) {
    Fixture f("damaged");
    const std::vector<App> installed = DesktopApps::installedApps(f.env, f.options);
    write(f.home / ".config/Code/x", "data");
    const fs::path record = RemovedDesktopApps::fileURL(f.env);
    EXPECT_TRUE(RemovedDesktopApps::leftovers(f.env, installed, record).empty());
    EXPECT_EQ(RemovedDesktopApps::load(record).size(), installed.size());
    write(record, "[{\"kind\": \"debianPackage\"");
    EXPECT_TRUE(RemovedDesktopApps::leftovers(f.env, installed, record).empty());
    EXPECT_EQ(RemovedDesktopApps::load(record).size(), installed.size());
}

// What the cleaner is handed back may have been changed since the scan (a
// stored plan, a history): evidence that does not name the item's own one
// path, an item grown by another path, an app the record lost or a
// read-only item keeps the leftover; only the evidence as made passes.
TEST(RemovedDesktopAppsTest, OnlyTheEvidenceAsTheScanMadeItLetsALeftoverGo) {
    Fixture f("evidence");
    App quill = package(f, "quill", "Quill", "", "");
    const fs::path record = RemovedDesktopApps::fileURL(f.env);
    ASSERT_TRUE(RemovedDesktopApps::save({quill}, record));
    write(f.home / ".config/quill/quill.conf", "x");
    write(f.home / ".config/other/other.conf", "x");
    const std::vector<App> installed;
    const auto found = RemovedDesktopApps::leftovers(f.env, installed, record);
    ASSERT_EQ(found.size(), 1u);
    const auto evidence = RemovedDesktopApps::evidence(found.front(), f.env);
    ASSERT_TRUE(evidence.has_value());
    EXPECT_EQ(evidence->paths.front().relativePath, ".config/quill");
    ScanItem item{.url = FileUrl::directory(found.front().item.url()), .name = "quill"};
    item.leftoverEvidence = evidence;
    EXPECT_TRUE(RemovedDesktopApps::stillLeftover(item, f.env, installed));

    struct Row {
        std::string name;
        std::function<void(ScanItem&)> change;
    };
    const std::vector<Row> rows = {
        {"another path", [&](ScanItem& i) { i.url = FileUrl::directory(f.home / ".config/other"); }},
        {"an extra path", [&](ScanItem& i) { i.extraURLs.push_back(FileUrl::directory(f.home / ".config/other")); }},
        {"another recorded path",
         [](ScanItem& i) { i.leftoverEvidence->paths.front().relativePath = ".config/other"; }},
        {"another inode", [](ScanItem& i) { ++i.leftoverEvidence->paths.front().inode; }},
        {"another app", [](ScanItem& i) { i.leftoverEvidence->bundleIDs = {"other"}; }},
        {"another kind", [](ScanItem& i) { i.leftoverEvidence->desktopAppKind = "snap"; }},
        {"no kind", [](ScanItem& i) { i.leftoverEvidence->desktopAppKind.reset(); }},
        {"read-only", [](ScanItem& i) { i.readOnly = true; }},
    };
    for (const Row& row : rows) {
        ScanItem changed = item;
        row.change(changed);
        EXPECT_FALSE(RemovedDesktopApps::stillLeftover(changed, f.env, installed)) << row.name;
    }
    // Installed again, by the desktop's list or by its entry coming back.
    EXPECT_FALSE(RemovedDesktopApps::stillLeftover(item, f.env, {quill}));
    write(*quill.desktopFile, DesktopAppsFixture::entry("Quill", "quill"));
    EXPECT_FALSE(RemovedDesktopApps::stillLeftover(item, f.env, installed));
    fs::remove(*quill.desktopFile);
    // The record lost the app: nothing proves it gone.
    ASSERT_TRUE(RemovedDesktopApps::save({}, record));
    EXPECT_FALSE(RemovedDesktopApps::stillLeftover(item, f.env, installed));
    EXPECT_TRUE(fs::exists(f.home / ".config/quill/quill.conf"));
}

}  // namespace RemovedDesktopAppsTest
}  // namespace tessary

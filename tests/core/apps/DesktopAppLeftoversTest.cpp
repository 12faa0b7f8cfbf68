#include "core/apps/DesktopAppLeftovers.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopAppsFixture.h"
#include "core/apps/UninstallScanner.h"

namespace tessary {
namespace DesktopAppLeftoversTest {

namespace fs = std::filesystem;
using DesktopApps::App;
using DesktopApps::Kind;
using DesktopAppsFixture::Fixture;
using DesktopAppsFixture::write;

// The leftovers' paths below the home folder; "?" marks one that is offered
// for a look first rather than selected.
std::vector<std::string> leftoverPaths(const App& app, const Fixture& f, const std::vector<App>& installed) {
    std::vector<std::string> out;
    for (const ResidueItem& item : DesktopAppLeftovers::find(app, f.env, installed)) {
        EXPECT_EQ(item.weakMatch, !item.selectedByDefault()) << item.url();
        out.push_back(fs::relative(item.url(), f.home).string() + (item.weakMatch ? " ?" : ""));
    }
    std::ranges::sort(out);
    return out;
}

TEST(DesktopAppLeftoversTest, LeftoversForEachKindNeverTheSharedFolders) {
    Fixture f("leftovers");
    const std::vector<App> apps = DesktopApps::installedApps(f.env, f.options);
    const fs::path h = f.home;
    for (const fs::path& p :
         {h / ".config/org.example.Paint", h / ".var/app/org.example.Paint/config/x", h / ".cache/ToolWin/c",
          h / ".local/share/appimagekit-tool/d", h / ".config/Tool/settings", h / "snap/editor/42/x",
          h / ".config/editor/e", h / ".local/state/hello/s", h / ".config/hello-app/h",
          h / ".config/autostart/org.example.Paint.desktop", h / ".local/share/keyrings/login.keyring",
          h / ".config/mimeapps.list", h / ".config/unrelated/u"}) {
        write(p, "data");
    }

    const auto paths = [&](const std::string& id) { return leftoverPaths(f.find(apps, id), f, apps); };
    EXPECT_EQ(paths("org.example.Paint"),
              (std::vector<std::string>{".config/org.example.Paint", ".var/app/org.example.Paint"}));
    // A window class or an entry name matches loosely: offered, not ticked.
    EXPECT_EQ(paths((h / "Applications/Tool-1.0-x86_64.AppImage").string()),
              (std::vector<std::string>{".cache/ToolWin ?", ".config/Tool", ".local/share/appimagekit-tool ?"}));
    EXPECT_EQ(paths("editor"), (std::vector<std::string>{".config/editor", "snap/editor"}));
    EXPECT_EQ(paths("hello"), (std::vector<std::string>{".config/hello-app ?", ".local/state/hello"}));
    // Each pinned as it was found.
    for (const ResidueItem& item : DesktopAppLeftovers::find(f.find(apps, "editor"), f.env, apps)) {
        EXPECT_EQ(item.identity, UninstallScanner::identity(item.url())) << item.url();
    }

    // Names that are the desktop's own never lead to its shared folders.
    App odd;
    odd.kind = Kind::debianPackage;
    odd.id = "autostart";
    odd.icon = "keyrings";
    odd.startupWMClass = "mimeapps.list";
    odd.execName = "applications";
    EXPECT_TRUE(DesktopAppLeftovers::find(odd, f.env, apps).empty());
    EXPECT_TRUE(DesktopAppLeftovers::dataNames(odd).empty());
}

// AppImages named like this program's folders, like the desktop's shared
// ones or like another installed app: none of those folders is theirs.
TEST(DesktopAppLeftoversTest, TheProgramsOwnTheDesktopsAndOtherAppsFoldersAreNeverLeftovers) {
    Fixture f("own");
    const fs::path h = f.home;
    const fs::path data = h / ".local/share";
    for (const fs::path& p : {
             h / ".config/Morvanta/Tessary.conf",
             data / "Tessary/history.json",
             data / "com.morvanta.tessary/last-scan.json",
             h / ".cache/PhotoThumbnails-v1/ab/cd.thumb",
             h / ".cache/VideoFingerprints-v2/index",
             h / ".local/state/Morvanta/ai-requests.jsonl",
             h / ".config/autostart/x.desktop",
             data / "Trash/files/x",
             data / "keyrings/login.keyring",
             h / ".config/dconf/user",
             h / ".config/org.example.Paint/settings",
             h / ".config/Hello/settings",
         }) {
        write(p, "data");
    }
    const std::string elf = std::string("\x7f") + "ELF\1\1\1\0AI\2 image";
    for (const char* name :
         {"Morvanta.AppImage", "PhotoThumbnails-v1.AppImage", "VideoFingerprints-v2.AppImage", "Tessary.AppImage",
          "com.morvanta.tessary.AppImage", "Autostart.AppImage", "trash.AppImage", "Keyrings.AppImage",
          "DConf.AppImage", "org.example.Paint.AppImage", "hello.AppImage"}) {
        write(h / "Applications" / name, elf);
    }
    const std::vector<App> apps = DesktopApps::installedApps(f.env, f.options);
    for (const App& app : apps) {
        if (app.kind != Kind::appImage || app.deployment.parent_path() != h / "Applications") continue;
        SCOPED_TRACE(app.id);
        EXPECT_EQ(leftoverPaths(app, f, apps), std::vector<std::string>{});
    }
    // An app's own folder beside them is found as ever.
    App notes;
    notes.kind = Kind::appImage;
    notes.id = (h / "Applications/Notes-3.1.AppImage").string();
    notes.deployment = notes.id;
    notes.startupWMClass = "Morvanta";
    write(h / ".config/Notes/x", "data");
    EXPECT_EQ(leftoverPaths(notes, f, apps), std::vector<std::string>{".config/Notes"});
}

}  // namespace DesktopAppLeftoversTest
}  // namespace tessary

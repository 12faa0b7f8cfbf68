/*
 * Checks which files and folders in a home are offered as leftovers of an app, and which of them
 * are ticked, loosely matched or marked sensitive. Most tests fill a fixture's fake system and
 * home, scan it with installedApps, and pass one app together with the whole list to
 * DesktopAppLeftovers::find. The list matters because a folder that another installed app may own
 * is withheld. System files have to be in place before the scan, but the home's data folders only
 * before find.
 */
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
// for a look first rather than selected, "!" one marked sensitive.
std::vector<std::string> leftoverPaths(const App& app, const Fixture& f, const std::vector<App>& installed) {
    std::vector<std::string> out;
    for (const ResidueItem& item : DesktopAppLeftovers::find(app, f.env, installed)) {
        // Ties the three flags together for every item the tests list: it is unticked exactly when
        // it is weak or sensitive.
        EXPECT_EQ(item.weakMatch || item.sensitive, !item.selectedByDefault()) << item.url();
        // The marks have a fixed order, so an item that is both reads ".mozilla ? !".
        out.push_back(fs::relative(item.url(), f.home).string() + (item.weakMatch ? " ?" : "") +
                      (item.sensitive ? " !" : ""));
    }
    // Sorted so that the expected lists do not depend on the order in which find visits the
    // folders.
    std::ranges::sort(out);
    return out;
}

// Only the kind and the deployment path are set, and no file is created, so the name has to come
// from the file name alone.
TEST(DesktopAppLeftoversTest, AnAppImageIsNamedWithoutItsVersionAndArchitecture) {
    // "Tool-1.2.3-x86_64.AppImage" loses its extension, "-x86_64" and "-1.2.3". The architecture
    // may follow "-", "_" or ".", and the extension matches in any case.
    const std::pair<const char*, const char*> cases[] = {
        {"Tool-1.2.3-x86_64.AppImage", "Tool"}, {"Editor-x86_64.AppImage", "Editor"},
        {"Editor_aarch64.AppImage", "Editor"},  {"Viewer.amd64.appimage", "Viewer"},
        {"Player-2.0.AppImage", "Player"},      {"Notes.AppImage", "Notes"},
    };
    for (const auto& [file, name] : cases) {
        DesktopApp app;
        app.kind = DesktopAppKind::appImage;
        app.deployment = fs::path("/home/u/Downloads") / file;
        EXPECT_EQ(DesktopAppLeftovers::identityName(app), name) << file;
    }
}

TEST(DesktopAppLeftoversTest, LeftoversForEachKindNeverTheSharedFolders) {
    Fixture f("leftovers");
    const std::vector<App> apps = DesktopApps::installedApps(f.env, f.options);
    const fs::path h = f.home;
    // The autostart entry, the keyring, mimeapps.list and "unrelated" are decoys that must turn up
    // in no app's list, even though the autostart entry carries the id of an installed app.
    for (const fs::path& p :
         {h / ".config/org.example.Paint", h / ".var/app/org.example.Paint/config/x", h / ".cache/ToolWin/c",
          h / ".local/share/appimagekit-tool/d", h / ".config/Tool/settings", h / "snap/editor/42/x",
          h / ".config/editor/e", h / ".local/state/hello/s", h / ".config/hello-app/h",
          h / ".config/autostart/org.example.Paint.desktop", h / ".local/share/keyrings/login.keyring",
          h / ".config/mimeapps.list", h / ".config/unrelated/u"}) {
        write(p, "data");
    }

    // An AppImage's id is its full path, unlike the short ids of the other apps here.
    const auto paths = [&](const std::string& id) { return leftoverPaths(f.find(apps, id), f, apps); };
    // The file written is .var/app/org.example.Paint/config/x, but the app's whole folder is
    // offered. In the same way snap/editor/42/x leads to snap/editor below.
    EXPECT_EQ(paths("org.example.Paint"),
              (std::vector<std::string>{".config/org.example.Paint", ".var/app/org.example.Paint"}));
    // A window class or an entry name matches loosely: offered, not ticked.
    EXPECT_EQ(paths((h / "Applications/Tool-1.0-x86_64.AppImage").string()),
              (std::vector<std::string>{".cache/ToolWin ?", ".config/Tool", ".local/share/appimagekit-tool ?"}));
    EXPECT_EQ(paths("editor"), (std::vector<std::string>{".config/editor", "snap/editor"}));
    // "hello" is an exact match and stays ticked, while "hello-app" matches only loosely and is
    // offered unticked.
    EXPECT_EQ(paths("hello"), (std::vector<std::string>{".config/hello-app ?", ".local/state/hello"}));
    // Each pinned as it was found.
    for (const ResidueItem& item : DesktopAppLeftovers::find(f.find(apps, "editor"), f.env, apps)) {
        // The identity recorded during the search must equal one taken afresh from the same path,
        // so that it describes the file found there.
        EXPECT_EQ(item.identity, UninstallScanner::identity(item.url())) << item.url();
    }

    // Names that are the desktop's own never lead to its shared folders.
    App odd;
    // Four different fields each carry the name of a shared place. Autostart, keyrings and
    // mimeapps.list all exist in this home by now, so the empty result comes from the names being
    // refused and not from missing folders.
    odd.kind = Kind::debianPackage;
    odd.id = "autostart";
    odd.icon = "keyrings";
    odd.startupWMClass = "mimeapps.list";
    odd.execName = "applications";
    EXPECT_TRUE(DesktopAppLeftovers::find(odd, f.env, apps).empty());
    // The names are dropped before any folder is looked up, so no caller of dataNames gets them
    // either.
    EXPECT_TRUE(DesktopAppLeftovers::dataNames(odd).empty());
}

// AppImages named like this program's folders, like the desktop's shared
// ones or like another installed app: none of those folders is theirs.
TEST(DesktopAppLeftoversTest, TheProgramsOwnTheDesktopsAndOtherAppsFoldersAreNeverLeftovers) {
    Fixture f("own");
    const fs::path h = f.home;
    const fs::path data = h / ".local/share";
    // Each path has an AppImage of a matching name in the list further down. The last two belong
    // to apps the fixture installs, and "Hello" differs from "hello" only in case, so ownership
    // has to be compared without regard to it.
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
        // The scan also returns the fixture's packaged apps, which may have leftovers of their
        // own, so only AppImages directly in ~/Applications are checked.
        if (app.kind != Kind::appImage || app.deployment.parent_path() != h / "Applications") continue;
        SCOPED_TRACE(app.id);
        EXPECT_EQ(leftoverPaths(app, f, apps), std::vector<std::string>{});
    }
    // An app's own folder beside them is found as ever.
    App notes;
    // Built by hand and not part of `apps`. Its window class names the program's own folder, which
    // exists in .config and must be refused even as a loose match, while "Notes-3.1.AppImage"
    // still leads to .config/Notes.
    notes.kind = Kind::appImage;
    notes.id = (h / "Applications/Notes-3.1.AppImage").string();
    notes.deployment = notes.id;
    notes.startupWMClass = "Morvanta";
    write(h / ".config/Notes/x", "data");
    EXPECT_EQ(leftoverPaths(notes, f, apps), std::vector<std::string>{".config/Notes"});
}

// Firefox ESR as Debian installs it: its entry names neither "mozilla" nor
// its profile, but the application.ini beside its program names the vendor
// whose folders it keeps. Profiles with cookies, logins, keys or mail are
// offered unticked and marked sensitive, the browser's own as well.
TEST(DesktopAppLeftoversTest, BrowserFoldersFoundByTheirFamilyAndProfilesNeverPreselected) {
    Fixture f("browsers");
    const fs::path apps = f.root / "usr/share/applications";
    write(apps / "firefox-esr.desktop",
          "[Desktop Entry]\nName=Firefox ESR\nComment=Browse the World Wide Web\nGenericName=Web Browser\n"
          "X-GNOME-FullName=Firefox ESR Web Browser\nExec=/usr/lib/firefox-esr/firefox-esr %u\nTerminal=false\n"
          "X-MultipleArgs=false\nType=Application\nIcon=firefox-esr\nCategories=Network;WebBrowser;\n"
          "MimeType=text/html;text/xml;application/xhtml+xml;x-scheme-handler/http;x-scheme-handler/https;\n"
          "StartupWMClass=Firefox-esr\nStartupNotify=true\n");
    // The program stands where the entry's Exec line points, below the fixture's root. The literal
    // is split because a hex escape takes in every hex digit that follows, and the E of "ELF" is
    // one.
    write(f.root / "usr/lib/firefox-esr/firefox-esr",
          "\x7f"
          "ELF",
          true);
    // Only the Vendor value ends up in familyNames; "Firefox" from the Name line does not.
    write(f.root / "usr/lib/firefox-esr/application.ini",
          "[App]\nVendor=Mozilla\nName=Firefox\nRemotingName=firefox-esr\nVersion=115.6.0\n"
          "ID={ec8030f7-c20a-464f-9b0e-13a3a9e97384}\n\n[Gecko]\nMinVersion=115.6.0\n");
    write(apps / "chromium.desktop",
          DesktopAppsFixture::entry("Chromium", "/usr/bin/chromium %U", "StartupWMClass=chromium\nIcon=chromium\n"));
    write(f.root / "usr/lib/chromium/chromium",
          "\x7f"
          "ELF",
          true);
    // The folder has to exist first, as create_symlink makes no parents. The link's target is
    // relative so that it resolves inside the fixture; an absolute one would lead to the real
    // system's /usr/lib.
    fs::create_directories(f.root / "usr/bin");
    fs::create_symlink("../lib/chromium/chromium", f.root / "usr/bin/chromium");
    f.packages({{"firefox-esr", "firefox-esr"}, {"chromium", "chromium"}});

    const fs::path h = f.home;
    // Firefox gets a profile in both .config/mozilla and .mozilla, but only cache entries below
    // .cache/mozilla, which is why that folder is expected without the sensitive mark.
    for (const fs::path& p :
         {h / ".config/mozilla/firefox/ab12.default-esr/logins.json",
          h / ".cache/mozilla/firefox/ab12.default-esr/cache2/entries/0A1B",
          h / ".mozilla/firefox/cd34.default-esr/cookies.sqlite", h / ".mozilla/firefox/cd34.default-esr/prefs.js",
          h / ".config/chromium/Default/Network/Cookies", h / ".config/chromium/Default/Login Data",
          h / ".cache/chromium/Default/Cache/Cache_Data/data_0", h / ".config/unrelated/u"}) {
        write(p, "data");
    }
    const std::vector<App> installed = DesktopApps::installedApps(f.env, f.options);
    const App firefox = f.find(installed, "firefox-esr");
    ASSERT_EQ(firefox.name, "Firefox ESR");
    EXPECT_EQ(firefox.familyNames, std::vector<std::string>{"Mozilla"});
    // A match through the vendor is a loose one, hence "?" on all three. Firefox is itself in
    // `installed` with the same family name, so find must not count the app as a rival for its own
    // folders.
    EXPECT_EQ(leftoverPaths(firefox, f, installed),
              (std::vector<std::string>{".cache/mozilla ?", ".config/mozilla ? !", ".mozilla ? !"}));
    // Chromium's folders match by its own name, so there is no "?", yet the cookies and logins
    // still keep .config/chromium unticked.
    EXPECT_EQ(leftoverPaths(f.find(installed, "chromium"), f, installed),
              (std::vector<std::string>{".cache/chromium", ".config/chromium !"}));

    // Another app of the vendor installed: the vendor's folders are shared.
    App mail = f.find(installed, "chromium");
    // The copy of Chromium's record becomes a third app, with an id of its own and the vendor's
    // family name. Its presence withholds all three Mozilla folders entirely instead of just
    // leaving them unticked.
    mail.id = "mailer";
    mail.familyNames = {"Mozilla"};
    std::vector<App> withMail = installed;
    withMail.push_back(mail);
    EXPECT_EQ(leftoverPaths(firefox, f, withMail), std::vector<std::string>{});
}

// What marks a folder as a browser's or mail client's profile, as the
// leftovers of an app named "Tool" in ~/.config/Tool.
TEST(DesktopAppLeftoversTest, ProfilesAreToldByTheirWellKnownFiles) {
    struct Row {
        std::string file;
        bool sensitive;
    };
    // One telling file is enough, prefs.js or a single Maildir message included. The search is
    // limited in depth: Cookies counts two folders down in Default/Network, but not five down in
    // a/b/c/d/e.
    const std::vector<Row> rows = {
        {"Default/Cookies", true},
        {"Default/Network/Cookies", true},
        {"p.default/cookies.sqlite", true},
        {"p.default/logins.json", true},
        {"p.default/key4.db", true},
        {"Default/Login Data", true},
        {"p.default/prefs.js", true},
        {"Maildir/cur/1700000000.M1", true},
        {"mail/Local Folders/Inbox", true},
        {"mail/archive.mbox", true},
        {"Cache/data_0", false},
        {"settings.json", false},
        {"a/b/c/d/e/Cookies", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // A fresh fixture for each row, since a sensitive file left from an earlier row would mark
        // ~/.config/Tool for the later ones too.
        Fixture f("private");
        write(f.home / ".config/Tool" / row.file, "data");
        // Held by value, because the scanned list is a temporary that ends with this statement.
        const App tool = f.find(DesktopApps::installedApps(f.env, f.options),
                                (f.home / "Applications/Tool-1.0-x86_64.AppImage").string());
        const auto items = DesktopAppLeftovers::find(tool, f.env, {tool});
        // Stops here unless ~/.config/Tool is the only leftover, as the checks below read
        // items[0].
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].sensitive, row.sensitive);
        // The folder bears the app's exact name, so the match is not weak and the tick depends on
        // the sensitive mark alone.
        EXPECT_EQ(items[0].selectedByDefault(), !row.sensitive);
    }
}

}  // namespace DesktopAppLeftoversTest
}  // namespace tessary

/*
 * Exercises removal in two stages. plan() turns a listed app into either a tool command or a list
 * of files for the Trash, and remove() carries that plan out through callbacks the test supplies.
 * Apps come from installedApps() and are picked by id, so each test lists first, then plans, then
 * removes if it needs to. The fixture's fake flatpak, dpkg and apt-get log their calls, which lets
 * the tests show that a tool ran as well as that it did not.
 */
#include "core/apps/DesktopAppRemoval.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopAppsFixture.h"

namespace tessary {
namespace DesktopAppRemovalTest {

namespace fs = std::filesystem;
using DesktopApps::App;
using DesktopApps::Kind;
using DesktopAppsFixture::entry;
using DesktopAppsFixture::Fixture;
using DesktopAppsFixture::write;

// Keeps the plan's order, so comparing the result also fixes the order of the items: image first,
// then its entry, then the icon.
std::vector<fs::path> paths(const DesktopAppRemoval::Plan& plan) {
    std::vector<fs::path> out;
    for (const auto& item : plan.trash) out.push_back(item.path);
    return out;
}

TEST(DesktopAppRemovalTest, CommandsPerKind) {
    Fixture f("removal");
    const std::vector<App> apps = DesktopApps::installedApps(f.env, f.options);
    const std::string flatpak = (f.bin / "flatpak").string();

    auto r = DesktopAppRemoval::plan(f.find(apps, "org.example.Paint"), f.env);
    // The expected vector stands in parentheses because the preprocessor would otherwise split the
    // macro's arguments at the commas inside the braces.
    EXPECT_EQ(r.command,
              (std::vector<std::string>{flatpak, "uninstall", "--user", "--noninteractive", "org.example.Paint"}));
    EXPECT_FALSE(r.needsAdmin);
    r = DesktopAppRemoval::plan(f.find(apps, "org.example.Term"), f.env);
    // Term lies in the system installation, so the same command carries --system where Paint's
    // carries --user.
    EXPECT_EQ(r.command,
              (std::vector<std::string>{flatpak, "uninstall", "--system", "--noninteractive", "org.example.Term"}));
    r = DesktopAppRemoval::plan(f.find(apps, "editor"), f.env);
    EXPECT_EQ(r.command, (std::vector<std::string>{(f.bin / "snap").string(), "remove", "editor"}));

    const fs::path image = f.home / "Applications/Tool-1.0-x86_64.AppImage";
    const fs::path icon = f.home / ".local/share/icons/hicolor/128x128/apps/appimagekit-tool.png";
    // Written after the listing, so plan() has to find the icon on disk itself, from the entry's
    // Icon name appimagekit-tool.
    write(icon, "png");
    // The same icon name below the system root must stay out of the plan, which offers only the
    // copy in the home folder.
    write(f.root / "usr/share/icons/hicolor/64x64/apps/appimagekit-tool.png", "system copy");
    const App tool = f.find(apps, image.string());
    r = DesktopAppRemoval::plan(tool, f.env);
    EXPECT_TRUE(r.command.empty());
    EXPECT_FALSE(r.managedBySystem);
    EXPECT_EQ(paths(r),
              (std::vector<fs::path>{image, f.home / ".local/share/applications/appimagekit-tool.desktop", icon}));
    // Each pinned as found: the image and entry as listed, from the home
    // folder.
    ASSERT_EQ(r.trash.size(), 3u);
    EXPECT_EQ(r.trash[0].identity, *tool.imageIdentity);
    EXPECT_EQ(r.trash[1].identity, *tool.desktopFileIdentity);
    struct stat st {};
    ASSERT_EQ(::lstat(icon.c_str(), &st), 0);
    // The listing ran before this icon existed, so its identity can only have been taken while
    // planning. lstat describes the path itself and would not follow a link.
    EXPECT_EQ(r.trash[2].identity, (FileIdentity{st.st_dev, st.st_ino}));
    for (const auto& item : r.trash) EXPECT_EQ(item.anchor, f.home);

    // The simulation shows hello alone; dpkg then removes that one package
    // or, should something have come to depend on it meanwhile, nothing.
    r = DesktopAppRemoval::plan(f.find(apps, "hello"), f.env);
    EXPECT_EQ(r.command, (std::vector<std::string>{(f.bin / "dpkg").string(), "--remove", "hello"}));
    // The simulation has to show up in the log: its output decides between a dpkg command and
    // leaving the package to the system.
    EXPECT_NE(f.calls().find("apt-get -s remove hello"), std::string::npos);
    EXPECT_TRUE(r.needsAdmin);
    EXPECT_FALSE(r.managedBySystem);
    // Removing calc would take its plugins too: left to the package manager.
    r = DesktopAppRemoval::plan(f.find(apps, "calc:amd64"), f.env);
    // The fake simulation prints two Remv lines for calc, calc and calc-plugins, so no command is
    // offered at all.
    EXPECT_TRUE(r.command.empty());
    EXPECT_TRUE(r.managedBySystem);
    EXPECT_EQ(DesktopAppRemoval::textKey(Kind::debianPackage, r), "uninstall.removal.managedBySystem");
    EXPECT_NE(f.calls().find("apt-get -s remove calc:amd64"), std::string::npos);
    // The simulated calls read "apt-get -s remove", which this text does not match, so a hit would
    // mean a real removal.
    EXPECT_EQ(f.calls().find("apt-get remove"), std::string::npos);
}

// An AppImage's user entry whose Icon aims elsewhere: at a folder, past
// "..", through a link, at a link, at a path outside the icon themes (the
// user's documents, an SSH key, the keyrings), or at something that is no
// image file. None of them is offered with the app; a sound icon is.
TEST(DesktopAppRemovalTest, AnEntrysIconIsOfferedOnlyAsAnImageFileOfTheUsersIconThemes) {
    Fixture f("hostile");
    const fs::path h = f.home;
    const fs::path data = h / ".local/share";
    const fs::path apps = data / "icons/hicolor/128x128/apps";
    write(h / "Documents/report.odt", "the user's work");
    write(h / "Documents/photo.png", "the user's picture");
    write(h / ".ssh/id_rsa", "private key");
    write(data / "keyrings/login.keyring", "secrets");
    write(apps / "notes.txt", "not an image");
    write(apps / "sound.png", "png");
    // A folder with an image's extension: the name alone must not be enough for an icon to be
    // offered.
    fs::create_directories(apps / "folder.png");
    fs::create_symlink(h / "Documents/photo.png", apps / "linked.png");
    fs::create_symlink(h / ".ssh/id_rsa", apps / "key.png");
    // A link in the middle of a path: linked-theme/photo.png ends at a regular PNG file, so
    // checking the last component alone would let the user's picture through.
    fs::create_symlink(h / "Documents", data / "icons/hicolor/linked-theme");

    struct Row {
        std::string icon;
        bool offered;
    };
    // Bare names go through the theme lookup, absolute paths are taken as written. For example,
    // icons/hicolor/../../keyrings/login.keyring starts inside the icon themes as text, yet its
    // two ".." lead back to .local/share and on to the keyring.
    const std::vector<Row> rows = {
        {(data / "../../Documents").string(), false},
        {(data / "icons/../../../Documents/report.odt").string(), false},
        {(data / "icons/hicolor/../../keyrings/login.keyring").string(), false},
        {(h / "Documents").string(), false},
        {(h / "Documents/photo.png").string(), false},
        {(h / ".ssh/id_rsa").string(), false},
        {(data / "keyrings").string(), false},
        {(data / "icons/hicolor").string(), false},
        {(apps / "folder.png").string(), false},
        {"folder", false},
        {(apps / "notes.txt").string(), false},
        {(apps / "linked.png").string(), false},
        {"linked", false},
        {"key", false},
        {(data / "icons/hicolor/linked-theme/photo.png").string(), false},
        {"../../../../Documents/photo", false},
        {(apps / "sound.png").string(), true},
        {"sound", true},
    };
    const fs::path image = h / "Applications/Tool-1.0-x86_64.AppImage";
    const fs::path desktop = data / "applications/appimagekit-tool.desktop";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.icon);
        // Each round overwrites the same entry, so the apps have to be listed again for the new
        // Icon value to count.
        write(desktop, entry("Tool", "\"" + image.string() + "\" %U", "Icon=" + row.icon + "\n"));
        const std::vector<App> found = DesktopApps::installedApps(f.env, f.options);
        const App tool = f.find(found, image.string());
        // find() returns an empty App when the id is missing. Stopping here keeps a lost app from
        // being mistaken for a wrongly built plan.
        ASSERT_EQ(tool.id, image.string());
        // The image and its entry are offered in every row; a rejected icon must not cost the app
        // its removal.
        std::vector<fs::path> expected = {image, desktop};
        if (row.offered) expected.push_back(apps / "sound.png");
        EXPECT_EQ(paths(DesktopAppRemoval::plan(tool, f.env)), expected);
    }
}

TEST(DesktopAppRemovalTest, TheKindsToolRunsOnlyOnceTheAppHasQuit) {
    using Outcome = DesktopAppRemoval::Outcome::Kind;
    Fixture f("remove");
    const std::vector<App> apps = DesktopApps::installedApps(f.env, f.options);
    const App paint = f.find(apps, "org.example.Paint");
    const auto plan = DesktopAppRemoval::plan(paint, f.env);
    // The callback below reads this flag by reference, so changing it later switches the answer
    // without setting the actions up again.
    bool running = true;
    DesktopAppRemoval::Actions actions;
    actions.isRunning = [&] { return running; };

    // While the app runs, neither the tool nor the deployment may be touched: the log shows no
    // uninstall and the folder is still there.
    EXPECT_EQ(DesktopAppRemoval::remove(paint, plan, actions).kind, Outcome::running);
    EXPECT_EQ(f.calls().find("flatpak uninstall"), std::string::npos);
    EXPECT_TRUE(fs::exists(paint.deployment));
    running = false;
    EXPECT_EQ(DesktopAppRemoval::remove(paint, plan, actions).kind, Outcome::removed);
    EXPECT_NE(f.calls().find("flatpak uninstall --user --noninteractive org.example.Paint"), std::string::npos);
    // The fake flatpak really deletes this folder, so the outcome "removed" is matched by the
    // state on disk.
    EXPECT_FALSE(fs::exists(paint.deployment));

    // The system installation's tool run leaves the app in place: no success.
    const App term = f.find(apps, "org.example.Term");
    EXPECT_EQ(DesktopAppRemoval::remove(term, DesktopAppRemoval::plan(term, f.env), actions).kind, Outcome::failed);

    const App calc = f.find(apps, "calc:amd64");
    // Calc's plan holds no command and is marked as managed by the system, so there is nothing for
    // remove() to carry out.
    EXPECT_EQ(DesktopAppRemoval::remove(calc, DesktopAppRemoval::plan(calc, f.env), actions).kind, Outcome::notOffered);
    const App hello = f.find(apps, "hello");
    std::vector<std::string> privileged;
    // Hello needs admin rights and no admin callback is set yet, which gives "refused". The same
    // plan succeeds once the callback below returns true.
    EXPECT_EQ(DesktopAppRemoval::remove(hello, DesktopAppRemoval::plan(hello, f.env), actions).kind, Outcome::refused);
    actions.admin = [&](const std::vector<std::string>& command) -> std::optional<bool> {
        // Only records the command; no process is started, so the check below sees exactly what
        // would have been run with admin rights.
        privileged = command;
        return true;
    };
    EXPECT_EQ(DesktopAppRemoval::remove(hello, DesktopAppRemoval::plan(hello, f.env), actions).kind, Outcome::removed);
    EXPECT_EQ(privileged, (std::vector<std::string>{(f.bin / "dpkg").string(), "--remove", "hello"}));

    const App tool = f.find(apps, (f.home / "Applications/Tool-1.0-x86_64.AppImage").string());
    // No icon file exists in this fixture, so the plan holds two items, the image and its desktop
    // entry.
    const auto toolPlan = DesktopAppRemoval::plan(tool, f.env);
    using Trashed = DesktopAppTrash::Outcome::Kind;
    std::vector<fs::path> trashed;
    // The image stays, and with it the entry: failed when the Trash refused
    // it, changed when it was not the image listed.
    for (const auto& [went, expected] :
         {std::pair{Trashed::failed, Outcome::failed}, std::pair{Trashed::changed, Outcome::changed}}) {
        actions.trash = [went](const DesktopAppRemoval::TrashItem&) { return DesktopAppTrash::Outcome{went, 0}; };
        const auto outcome = DesktopAppRemoval::remove(tool, toolPlan, actions);
        EXPECT_EQ(outcome.kind, expected);
        // Both paths are reported as left behind, so the caller can tell the user that the entry
        // remains along with the image.
        EXPECT_EQ(outcome.notTrashed, paths(toolPlan));
        EXPECT_TRUE(outcome.trashed.empty());
    }
    // What is freed is what the files took as they went.
    actions.trash = [&](const DesktopAppRemoval::TrashItem& item) {
        trashed.push_back(item.path);
        // The path is pushed before the size is read, so the first call sees 1 and reports 4096
        // bytes, and the second sees 2 and reports 10.
        return DesktopAppTrash::Outcome{Trashed::trashed, trashed.size() == 1 ? 4096 : 10};
    };
    const auto outcome = DesktopAppRemoval::remove(tool, toolPlan, actions);
    EXPECT_EQ(outcome.kind, Outcome::removed);
    EXPECT_EQ(outcome.trashed, (std::vector<DesktopAppRemoval::Outcome::Trashed>{{toolPlan.trash[0].path, 4096},
                                                                                 {toolPlan.trash[1].path, 10}}));
    // The callback has to receive the items in plan order, image first, because the entry may go
    // only once the image has.
    EXPECT_EQ(trashed, paths(toolPlan));
    ASSERT_EQ(trashed.size(), 2u);
}

}  // namespace DesktopAppRemovalTest
}  // namespace tessary

/*
 * Checks what installedApps() lists from the fixture's machine: which entries become apps, of
 * which kind, under which id and at what size. Each test builds its own fixture, adds or changes
 * files or tools, and only then lists, because a listing reflects the disk at that moment. The
 * later tests add inputs that must not get through, such as FIFOs, links and paths outside the
 * user's image folders. They compare complete lists, so an app too many fails as surely as a
 * missing one.
 */
#include "core/apps/DesktopApps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopAppsFixture.h"

namespace tessary {
namespace DesktopAppsTest {

namespace fs = std::filesystem;
using DesktopApps::App;
using DesktopApps::Kind;
using DesktopAppsFixture::entry;
using DesktopAppsFixture::Fixture;
using DesktopAppsFixture::write;

// Keeps the listing's order, so comparing two results also compares how they are sorted.
std::vector<std::string> ids(const std::vector<App>& apps) {
    std::vector<std::string> out;
    for (const App& a : apps) out.push_back(a.id);
    return out;
}

// A Debian package is listed at the size its removal frees (its own files:
// dpkg removes the one package), and names the installed packages that hold
// its program and that it needs from its source, which stay: read from
// dpkg's status database (continuation lines, qualifiers, alternatives and
// removed records) and file lists.
TEST(DesktopAppsTest, ADebianPackageNamesThePartsOfItsProgramThatStay) {
    Fixture f("staying");
    // Hello leads to hello-bin, which leads to libhello1 through Pre-Depends, and libhello1 points
    // back to hello-bin, so the walk must cope with a cycle. Hello-doc counts through the
    // alternative. Left out are hello-data, no longer installed, hello-extras, which nothing
    // needs, and libc6, which has another source. Hello has no Source field, so its own name
    // serves as its source.
    write(f.root / "var/lib/dpkg/status",
          "Package: hello\nStatus: install ok installed\nInstalled-Size: 100\nVersion: 2.10-3\n"
          "Depends: hello-bin (= 2.10-3), libc6 (>= 2.34),\n hello-data | hello-doc\n"
          "Description: a greeter\n long text: with a colon\n\n"
          "Package: hello-bin\nStatus: install ok installed\nSource: hello\nInstalled-Size: 2000\n"
          "Pre-Depends: libhello1:any (>= 2.10)\n\n"
          "Package: libhello1\nStatus: install ok installed\nSource: hello (2.10-3)\nInstalled-Size: 300\n"
          "Depends: hello-bin\n\n"
          "Package: hello-data\nStatus: deinstall ok config-files\nSource: hello\nInstalled-Size: 7000\n\n"
          "Package: hello-doc\nStatus: install ok installed\nSource: hello\nInstalled-Size: 50\n\n"
          "Package: hello-extras\nStatus: install ok installed\nSource: hello\nInstalled-Size: 900\n\n"
          "Package: libc6\nStatus: install ok installed\nSource: glibc\nInstalled-Size: 12000\n\n"
          "Package: calc\nStatus: install ok installed\nArchitecture: amd64\nInstalled-Size: 20\n\n"
          "Package: calc-bin\nStatus: install ok installed\nSource: calc-engine\nInstalled-Size: 5000\n"
          "Depends: libcalc-engine1 (>= 1.0), libc6\n\n"
          "Package: libcalc-engine1\nStatus: install ok installed\nSource: calc-engine\nInstalled-Size: 700\n");
    // Calc's entry names a program that another package brings, through an
    // alternative's links.
    write(f.root / "usr/bin/calc.real", "program");
    fs::create_directories(f.root / "etc/alternatives");
    // Both links hold absolute targets as the machine would name them, so they have to be followed
    // below the fixture's root: /usr/bin/calc to /etc/alternatives/calc to /usr/bin/calc.real.
    fs::create_symlink("/usr/bin/calc.real", f.root / "etc/alternatives/calc");
    fs::create_symlink("/etc/alternatives/calc", f.root / "usr/bin/calc");
    // Only the final path is in this list. The link's own name, /usr/bin/calc, belongs to no
    // package here, so the owner is found only after the links are followed.
    write(f.root / "var/lib/dpkg/info/calc-bin:amd64.list", "/.\n/usr\n/usr/bin\n/usr/bin/calc.real\n");
    write(f.root / "var/lib/dpkg/info/hello.list", "/.\n/usr/share/applications/hello.desktop\n");
    const std::vector<App> apps = DesktopApps::installedApps(f.env, f.options);
    const App hello = f.find(apps, "hello");
    EXPECT_EQ(hello.size, 100 * 1024);
    // The names come back sorted: libhello1 is reached through hello-bin but stands after
    // hello-doc.
    EXPECT_EQ(hello.stayingPackages, (std::vector<std::string>{"hello-bin", "hello-doc", "libhello1"}));
    // The status file counts in KiB, so 2350 of them stay behind when hello's own 100 are freed.
    EXPECT_EQ(hello.stayingSize, (2000 + 300 + 50) * 1024);
    const App calc = f.find(apps, "calc:amd64");
    EXPECT_EQ(calc.size, 20 * 1024);
    // Calc itself has a different source from these two. What counts is the source of the package
    // that holds its program, calc-engine, which libcalc-engine1 shares and libc6 does not.
    EXPECT_EQ(calc.stayingPackages, (std::vector<std::string>{"calc-bin", "libcalc-engine1"}));
    EXPECT_EQ(calc.stayingSize, (5000 + 700) * 1024);
}

TEST(DesktopAppsTest, InventoryTiesEachVisibleEntryToItsKind) {
    Fixture f("inventory");
    const std::vector<App> apps = DesktopApps::installedApps(f.env, f.options);

    struct Row {
        std::string name;
        Kind kind;
        std::string id;
        std::string version;
    };
    // Rows stand in the listing's order, by name, since they are compared by position. Images have
    // no version even though their file names carry 1.0 and 2.3.
    const std::vector<Row> expected = {
        {"Calc", Kind::debianPackage, "calc:amd64", "1.0"},
        {"Editor", Kind::snap, "editor", "3.1"},
        {"Hello", Kind::debianPackage, "hello", "2.10-3"},
        {"Paint", Kind::flatpak, "org.example.Paint", "1.2"},
        {"Terminal", Kind::flatpak, "org.example.Term", "0.9"},
        {"Tool", Kind::appImage, (f.home / "Applications/Tool-1.0-x86_64.AppImage").string(), ""},
        {"Viewer", Kind::appImage, (f.home / "Downloads/Viewer_2.3.AppImage").string(), ""},
    };
    // Stops on a different count, both to catch entries that should be hidden and to keep the
    // indexing below within range.
    ASSERT_EQ(apps.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(apps[i].name, expected[i].name);
        EXPECT_EQ(apps[i].kind, expected[i].kind);
        EXPECT_EQ(apps[i].id, expected[i].id);
        EXPECT_EQ(apps[i].version, expected[i].version);
    }

    const App paint = f.find(apps, "org.example.Paint");
    EXPECT_FALSE(paint.systemInstallation);
    EXPECT_EQ(paint.deployment, f.home / ".local/share/flatpak/app/org.example.Paint");
    // Only a lower bound: the deployment holds one file of 5000 bytes, and its size may be counted
    // together with what surrounds it.
    EXPECT_GE(paint.size, 5000);
    EXPECT_TRUE(f.find(apps, "org.example.Term").systemInstallation);
    EXPECT_EQ(f.find(apps, "editor").deployment, f.root / "snap/editor");
    EXPECT_GE(f.find(apps, "editor").size, 9000);
    // The tool's third column is in KiB, so its 100 becomes 102400 bytes.
    EXPECT_EQ(f.find(apps, "hello").size, 100 * 1024);
    EXPECT_EQ(f.find(apps, "hello").startupWMClass, "Hello-App");
    // An image and its user entry are pinned as they were found.
    const App tool = f.find(apps, (f.home / "Applications/Tool-1.0-x86_64.AppImage").string());
    struct stat st {};
    ASSERT_EQ(::lstat(tool.deployment.c_str(), &st), 0);
    // The identity is optional, and an unset one never equals a value, so this also proves that it
    // was recorded.
    EXPECT_EQ(tool.imageIdentity, (FileIdentity{st.st_dev, st.st_ino}));
    ASSERT_EQ(::lstat(tool.desktopFile->c_str(), &st), 0);
    EXPECT_EQ(tool.desktopFileIdentity, (FileIdentity{st.st_dev, st.st_ino}));
    // The entries are asked about as the machine names them, not as the
    // fixture lays them out.
    EXPECT_NE(f.calls().find("/usr/share/applications/hello.desktop"), std::string::npos);
    // No call may carry the fixture's own prefix, because a package tool knows files only by their
    // path on the machine.
    EXPECT_EQ(f.calls().find(f.root.string() + "/usr"), std::string::npos);
}

TEST(DesktopAppsTest, MissingToolsGiveNoAppsOfTheirKind) {
    Fixture f("notools");
    // Binding by reference changes the paths in env itself; the tool names stay, but each now
    // points to a file that does not exist.
    for (auto& [name, path] : f.env.tools) path = f.bin / "absent";
    const std::vector<App> apps = DesktopApps::installedApps(f.env, f.options);
    // The two images, Tool and Viewer, are found through files alone and need no tool.
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_TRUE(std::ranges::all_of(apps, [](const App& a) { return a.kind == Kind::appImage; }));
}

// FIFOs (and links to them) named like desktop entries and images, among the
// entries and where images lie: the listing ends and still lists every sound
// app. Run beside the test so that a listing stuck on a FIFO fails it; a
// writer let in afterwards frees the stuck reader.
TEST(DesktopAppsTest, FifosNamedLikeEntriesOrImagesNeitherHangTheListingNorHideTheOthers) {
    Fixture f("fifo");
    // Taken before any FIFO exists, as the baseline the later listing has to match exactly.
    const std::vector<std::string> sound = ids(DesktopApps::installedApps(f.env, f.options));
    ASSERT_EQ(sound.size(), 7u);

    const fs::path userApps = f.home / ".local/share/applications";
    const fs::path systemApps = f.root / "usr/share/applications";
    // The last FIFO lies outside the scanned folders and is reached only through the links made
    // below.
    const std::vector<fs::path> fifos = {userApps / "pipe.desktop", systemApps / "pipe-system.desktop",
                                         f.home / "Applications/Pipe.AppImage", f.base / "elsewhere/pipe"};
    for (const fs::path& p : fifos) {
        fs::create_directories(p.parent_path());
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
    }
    fs::create_symlink(f.base / "elsewhere/pipe", userApps / "linked-pipe.desktop");
    fs::create_symlink(f.base / "elsewhere/pipe", f.home / "Downloads/Linked.AppImage");
    fs::create_directories(f.home / ".local/bin");
    fs::create_symlink(f.base / "elsewhere/pipe", f.home / ".local/bin/linked-pipe");
    // Covers both keys at once: Exec names a link to a FIFO and TryExec a FIFO directly.
    write(userApps / "runs-pipe.desktop", entry("Piped", (f.home / ".local/bin/linked-pipe").string(),
                                                "TryExec=" + (f.home / "Applications/Pipe.AppImage").string() + "\n"));

    // launch::async forces a thread of its own. A deferred call would never report ready, and the
    // loop below would not end.
    auto listing = std::async(std::launch::async, [&] { return DesktopApps::installedApps(f.env, f.options); });
    const bool finished = listing.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Runs only if the listing is late. It repeats because a reader freed from one FIFO may get
    // stuck on the next, and the future must finish before the test can leave.
    while (listing.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        for (const fs::path& p : fifos) {
            // With O_NONBLOCK the open fails at once when nobody is reading, so the test cannot
            // hang here. When a reader waits, the open lets it go on, and the close then gives it
            // end of file.
            const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    EXPECT_TRUE(finished) << "the listing waited on a FIFO";
    EXPECT_EQ(ids(listing.get()), sound);
}

// Where an entry's Exec or TryExec names an image that is not one of the
// user's (past "..", through a link, a link itself, or anywhere but
// ~/Applications, ~/.local/bin and ~/Downloads), there is no app to remove:
// only the sound image is listed, and a linked image frees nothing of what
// it names.
TEST(DesktopAppsTest, AnImageIsTheUsersOnlyWhereTheUserKeepsItAndNeverThroughALink) {
    Fixture f("images");
    const fs::path h = f.home;
    const std::string elf = std::string("\x7f") + "ELF\1\1\1\0AI\2 image";
    write(h / "Documents/Real.AppImage", elf + std::string(64 * 1024, 'x'));
    write(h / "Documents/Report.AppImage", elf);
    write(h / ".ssh/id_rsa", "private key");
    write(f.root / "opt/Outside.AppImage", elf);
    fs::create_directories(h / "Applications");
    // The fixture does not create this folder, and a link cannot be made in a missing one.
    fs::create_directories(h / ".local/bin");
    fs::create_symlink(h / "Documents", h / "Applications/linked");
    fs::create_symlink(h / "Documents/Real.AppImage", h / "Applications/Link.AppImage");
    fs::create_symlink(h / "Documents/Real.AppImage", h / ".local/bin/real");
    write(h / "Applications/Sound-2.0.AppImage", elf);

    const fs::path userApps = h / ".local/share/applications";
    struct Row {
        std::string file;
        std::string exec;
        std::string tryExec;
    };
    // Most rows aim at a real image file, so it is the path that has to rule them out.
    // Applications/../Documents/Report.AppImage begins like an allowed path as text but ends in
    // Documents, and Applications/linked/Report.AppImage gets there through a linked folder. The
    // outside row is written as the machine names it, with the file lying below the fixture's
    // root.
    const std::vector<Row> rows = {
        {"dotdot", (h / "Applications/../Documents/Report.AppImage").string(), ""},
        {"through-link", (h / "Applications/linked/Report.AppImage").string(), ""},
        {"is-link", (h / "Applications/Link.AppImage").string(), ""},
        {"bin-link", (h / ".local/bin/real").string(), ""},
        {"outside-home", "/opt/Outside.AppImage", ""},
        {"documents", (h / "Documents/Report.AppImage").string(), ""},
        {"key", (h / ".ssh/id_rsa").string(), (h / ".ssh/id_rsa").string()},
        {"try-dotdot", "/usr/bin/true", (h / "Downloads/../Documents/Real.AppImage").string()},
        {"sound", (h / "Applications/Sound-2.0.AppImage").string(), ""},
    };
    for (const Row& row : rows) {
        // The file name doubles as the app's name, which is how the sound row is recognised in the
        // listing below.
        write(userApps / (row.file + ".desktop"),
              entry(row.file, "\"" + row.exec + "\" %U", row.tryExec.empty() ? "" : "TryExec=" + row.tryExec + "\n"));
    }

    std::vector<std::string> images;
    // Starts at -1, which no file's size can equal, so an app that was never listed fails the last
    // check.
    std::int64_t soundSize = -1;
    for (const App& app : DesktopApps::installedApps(f.env, f.options)) {
        if (app.kind != Kind::appImage) continue;
        images.push_back(app.id);
        if (app.name == "sound") soundSize = app.size;
    }
    std::ranges::sort(images);
    // Tool and Viewer come from the fixture and remain listed; of the rows above only the sound
    // image joins them.
    EXPECT_EQ(images, (std::vector<std::string>{(h / "Applications/Sound-2.0.AppImage").string(),
                                                (h / "Applications/Tool-1.0-x86_64.AppImage").string(),
                                                (h / "Downloads/Viewer_2.3.AppImage").string()}));
    struct stat st {};
    ASSERT_EQ(::lstat((h / "Applications/Sound-2.0.AppImage").c_str(), &st), 0);
    // An image's size is the space it takes on disk, counted in blocks of 512 bytes, and not its
    // length.
    EXPECT_EQ(soundSize, static_cast<std::int64_t>(st.st_blocks) * 512);
}

// A package with several visible entries is listed once, under the entry
// that runs its program without options or is named like it; never under
// its settings dialog or its "as root" variant, even where those come
// first in name order.
TEST(DesktopAppsTest, APackageIsListedOnceUnderItsMainEntry) {
    Fixture f("mainentry");
    struct Owned {
        std::string package;
        std::string file;
        std::string name;
        std::string exec;
        std::string extra;
    };
    // In file name order "-" sorts before ".", so mousepad-settings and BleachBit-root come ahead
    // of the main entries, as do the aa- files; taking the first would be wrong for four packages.
    // A field code such as %U does not count as an option, while --preferences does. Neither
    // x11-apps entry is named like its package, so the first one, Clock, is kept.
    const std::vector<Owned> owned = {
        {"mousepad", "org.xfce.mousepad-settings", "Text Editor Settings", "mousepad --preferences",
         "Categories=GTK;Settings;DesktopSettings;X-XFCE-SettingsDialog;\n"},
        {"mousepad", "org.xfce.mousepad", "Mousepad", "mousepad %U", "Categories=Utility;TextEditor;GTK;\n"},
        {"bleachbit", "org.bleachbit.BleachBit-root", "BleachBit (as root)", "pkexec bleachbit", ""},
        {"bleachbit", "org.bleachbit.BleachBit", "BleachBit", "bleachbit", ""},
        {"cleaner", "aa-cleaner", "Cleaner (as root)", "su-to-root -X -c cleaner", ""},
        {"cleaner", "cleaner", "Cleaner", "cleaner", ""},
        {"paint-suite", "aa-paint-viewer", "Paint Viewer", "paint-viewer %f", ""},
        {"paint-suite", "org.example.PaintSuite", "Paint Suite", "/usr/bin/paint-suite %F", ""},
        {"x11-apps", "xclock", "Clock", "xclock", ""},
        {"x11-apps", "xeyes", "Eyes", "xeyes", ""},
    };
    std::vector<std::pair<std::string, std::string>> owners;
    for (const Owned& o : owned) {
        write(f.root / "usr/share/applications" / (o.file + ".desktop"), entry(o.name, o.exec, o.extra));
        owners.emplace_back(o.package, o.file);
    }
    // Replaces the fixture's answers before the listing, so hello and calc no longer have an owner
    // and stay out of the result.
    f.packages(owners);

    std::vector<std::pair<std::string, std::string>> listed;
    for (const App& app : DesktopApps::installedApps(f.env, f.options)) {
        // The Flatpaks, the snap and the images of the fixture are still listed and have to be
        // filtered out.
        if (app.kind == Kind::debianPackage) listed.emplace_back(app.id, app.name);
    }
    // Sorted by package id, so the comparison does not depend on the order of the listing.
    std::ranges::sort(listed);
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{"bleachbit", "BleachBit"},
                                                                        {"cleaner", "Cleaner"},
                                                                        {"mousepad", "Mousepad"},
                                                                        {"paint-suite", "Paint Suite"},
                                                                        {"x11-apps", "Clock"}}));
}

}  // namespace DesktopAppsTest
}  // namespace tessary

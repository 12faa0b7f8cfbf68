/*
 * Checks how Linux desktop apps are listed, worded and removed. The end-to-end tests build a
 * Fixture on disk, run the default engines behind a real view and click from list to detail to
 * review to done; then they look at the disk, the fake tool's log and the saved history. Scans,
 * icons and removals finish after the call that starts them, so these tests wait in the event loop
 * before they read a result. The presentation tests call the wording functions directly and set
 * the language to English first, because they compare with literal English texts.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QListView>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "UiTestSupport.h"
#include "app/AppContext.h"
#include "app/IsolatedContext.h"
#include "app/QtTestSupport.h"
#include "app/uninstall/UninstallState.h"
#include "core/apps/DesktopApps.h"
#include "core/history/CleanRecordHistoryStore.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "support/TempDir.h"
#include "ui/components/CleanupReviewSheet.h"
#include "ui/components/PrimaryButton.h"
#include "ui/uninstall/UninstallAppRowDelegate.h"
#include "ui/uninstall/UninstallDetailScreen.h"
#include "ui/uninstall/UninstallDoneScreen.h"
#include "ui/uninstall/UninstallListScreen.h"
#include "ui/uninstall/UninstallPresentation.h"
#include "ui/uninstall/UninstallView.h"

namespace tessary {
namespace UninstallDesktopAppsTest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::processEventsUntil;

// One flat colour fills the picture, so a single pixel of the drawn icon tells which file it came
// from, even after scaling.
void writeIcon(const fs::path& file, const QColor& color) {
    fs::create_directories(file.parent_path());
    QImage image(128, 128, QImage::Format_ARGB32);
    image.fill(color);
    // A failed ASSERT leaves this helper only; the caller runs on with the test already marked as
    // failed.
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
}

// Looks in the process's own XDG_DATA_HOME and answers false when the variable is unset. The last
// path component decides: home/.config/Viewer is looked up as Trash/files/Viewer.
bool inTrash(const fs::path& p) {
    const char* data = std::getenv("XDG_DATA_HOME");
    return data != nullptr && fs::exists(fs::path(data) / "Trash/files" / p.filename());
}

// A fixture home with a user Flatpak app (a fake flatpak tool that logs how
// it is called), an AppImage with its desktop entry and icon, and the data
// both left in the XDG folders; no other package format's tool.
struct Fixture {
    // Declared first, because the log path and the context are made from it; members are destroyed
    // in reverse order, so the folder outlives the context.
    test::TempDir tmp;
    fs::path log = tmp / "flatpak.log";
    std::unique_ptr<AppContext> context;

    Fixture() {
        // The script answers "list" with one tab-separated line and logs an "uninstall" before it
        // deletes the app's folder. It takes the folder's name from the fourth argument: in
        // "uninstall --user --noninteractive org.example.Paint" that is the identifier, so a call
        // with other options in front would delete the wrong path.
        const fs::path flatpak =
            tmp.write("bin/flatpak",
                      "#!/bin/sh\n"
                      "case \"$1\" in\n"
                      "  list) printf 'org.example.Paint\\tuser\\t1.2\\n' ;;\n"
                      "  uninstall) echo \"$*\" >> '" +
                          log.string() + "'; rm -rf '" + (tmp / "home/.local/share/flatpak/app").string() +
                          "'/\"$4\" ;;\n"
                          "esac\n");
        // A freshly written file has no execute bit, and without it the script could not be
        // started as a program.
        fs::permissions(flatpak, fs::perms::owner_all);
        context = test::isolatedContext(tmp, {{"flatpak", flatpak}, {"snap", ""}, {"dpkg-query", ""}, {"apt-get", ""}});

        // Kept relative because tmp.write places its files below the temporary folder; writeIcon
        // needs a full path, so it gets this one joined to tmp.path().
        const fs::path exports = "home/.local/share/flatpak/exports/share";
        // The Icon key holds a bare name without folder or suffix. The red PNG written next bears
        // the same name inside the exported hicolor theme.
        tmp.write((exports / "applications/org.example.Paint.desktop").string(),
                  "[Desktop Entry]\nType=Application\nName=Paint\nExec=/usr/bin/flatpak run org.example.Paint\n"
                  "X-Flatpak=org.example.Paint\nIcon=org.example.Paint\n");
        writeIcon(tmp.path() / exports / "icons/hicolor/128x128/apps/org.example.Paint.png", Qt::red);
        // This file lies inside the folder that paint() returns, the same one the script's rm
        // takes away.
        tmp.writeSized("home/.local/share/flatpak/app/org.example.Paint/current/active/files/bin/paint", 300'000);
        // The app's own data lies outside the folder the script deletes, so it is still there
        // after the tool has run and has to be moved to the Trash separately.
        tmp.write("home/.var/app/org.example.Paint/config/settings.ini", "paint");

        // The \x7f stands in a literal of its own because a hex escape swallows all hex digits
        // that follow, and the E of ELF is one.
        tmp.write("home/Applications/Viewer-2.0-x86_64.AppImage",
                  std::string("\x7f") + "ELF\1\1\1\0AI\2" + std::string(100'000, 'x'));
        // Exec names the image by its full path, which ties this entry to the AppImage; the %F
        // after it is a field code and not part of the path.
        tmp.write("data/applications/viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" +
                      (tmp / "home/Applications/Viewer-2.0-x86_64.AppImage").string() + " %F\nIcon=viewer\n");
        // The picture is 128 pixels wide although the folder says 64x64; being one colour, it
        // looks the same at either size.
        writeIcon(tmp / "data/icons/hicolor/64x64/apps/viewer.png", Qt::blue);
        // The settings folder here and the cache folder below are named Viewer, like the entry's
        // Name and unlike the image's longer file name.
        tmp.write("home/.config/Viewer/viewer.conf", "viewer");
        tmp.write("cache/Viewer/thumbs.db", "thumbs");
    }

    const Environment& env() const { return context->environment(); }
    // This path and the next are also what the tests hand to rowOf: the Flatpak is found by its
    // folder, the AppImage by its file.
    fs::path paint() const { return tmp / "home/.local/share/flatpak/app/org.example.Paint"; }
    fs::path viewer() const { return tmp / "home/Applications/Viewer-2.0-x86_64.AppImage"; }
};

// The colour in the middle of the row's icon.
QColor iconColour(UninstallListScreen& list, int row) {
    // visualRect answers in viewport coordinates, which is why the picture is taken of the
    // viewport and not of the list view with its frame.
    const QRect rect = list.listView()->visualRect(list.listView()->model()->index(row, 0));
    // Each call draws the viewport anew, so a caller that polls sees an icon that arrived since
    // the last try. A row scrolled out of view has no pixels here.
    const QImage shot = list.listView()->viewport()->grab().toImage();
    // The icon ends 14 pixels before the title, and 16 + 14 makes the 30. With a title start of
    // 70, for example, the side would be 40 and the pixel read would lie 16 + 20 = 36 from the
    // row's left edge.
    const int side = UninstallAppRowDelegate::kTitleStart - 30;  // the icon sits after 16 pixels of padding
    return shot.pixelColor(rect.left() + 16 + side / 2, rect.center().y());
}

// The rectangle covers the whole view box, so the middle pixel has the fill colour. The stream is
// a temporary that closes at the end of its statement, which leaves the file complete on return.
void writeSvgIcon(const fs::path& file, const std::string& fill) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
                           "<rect width=\"64\" height=\"64\" fill=\"" +
                               fill + "\"/></svg>\n";
}

// Icons where desktops keep them besides hicolor's PNGs: an SVG of the
// scalable size, an SVG of another theme, and a PNG in the old pixmaps
// folder. Each is drawn, not the generic tile.
TEST(UninstallDesktopEndToEnd, SvgThemeAndPixmapIconsAreDrawn) {
    // Qt needs its application object before the first widget is made.
    test::uiApplication();
    Fixture f;
    const std::string elf = std::string("\x7f") + "ELF\1\1\1\0AI\2 image";
    struct Row {
        std::string name;
        QColor colour;
    };
    // The three colours differ from each other and from the red and blue of the Fixture's icons,
    // so another app's icon cannot pass for the right one.
    const std::vector<Row> rows = {
        {"Calc", QColor(0, 255, 0)}, {"Notes", QColor(255, 0, 255)}, {"Term", QColor(255, 255, 0)}};
    for (const Row& row : rows) {
        f.tmp.write("home/Applications/" + row.name + "-1.0.AppImage", elf);
        // The Icon name has an org.example. prefix that neither the image nor the entry's file
        // name has, so the icon has to be found through the Icon key.
        f.tmp.write("data/applications/" + row.name + ".desktop",
                    "[Desktop Entry]\nType=Application\nName=" + row.name +
                        "\nExec=" + (f.tmp / ("home/Applications/" + row.name + "-1.0.AppImage")).string() +
                        "\nIcon=org.example." + row.name + "\n");
    }
    // The fill colours here and below must match those in rows: Calc is green, Notes magenta, Term
    // yellow.
    writeSvgIcon(f.tmp / "data/icons/hicolor/scalable/apps/org.example.Calc.svg", "#00ff00");
    writeIcon(f.tmp / "data/pixmaps/org.example.Notes.png", QColor(255, 0, 255));
    writeSvgIcon(f.tmp / "data/icons/Adwaita/scalable/apps/org.example.Term.svg", "#ffff00");

    auto engines = UninstallState::defaultEngines(*f.context);
    UninstallState state(*f.context, engines);
    // The view works on the state by reference, so the state is declared before it and destroyed
    // after it.
    UninstallView view(state);
    view.resize(1100, 760);
    view.show();
    // Nothing here calls loadApps; the view starts the load. The count of five, two from the
    // Fixture and three from above, keeps a state that has not begun loading from passing.
    ASSERT_TRUE(processEventsUntil([&] { return !state.isLoadingApps() && state.apps().size() >= 5; }, 60s));
    auto* list = view.listScreen();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int index = list->rowOf(f.tmp / ("home/Applications/" + row.name + "-1.0.AppImage"));
        ASSERT_GE(index, 0);
        // Five rows may not fit in the window, and iconColour can read only what the viewport
        // shows.
        list->listView()->scrollTo(list->listView()->model()->index(index, 0));
        // The icon may be drawn later than the row, so the colour is polled. On a timeout the
        // message samples once more and prints the colour found instead.
        EXPECT_TRUE(processEventsUntil([&] { return iconColour(*list, index) == row.colour; }, 10s))
            << iconColour(*list, index).name().toStdString();
    }
}

// Clicks the middle of the row on the viewport, the widget that receives a list view's mouse
// events. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, since a failed ASSERT in here would
// not end their test.
void openRow(UninstallView& view, const UninstallState& state, int row) {
    auto* list = view.listScreen();
    const QRect rect = list->listView()->visualRect(list->listView()->model()->index(row, 0));
    QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, {}, rect.center());
    // Both the flow and the screen are awaited, because the callers dereference detailScreen()
    // straight afterwards.
    ASSERT_TRUE(processEventsUntil(
        [&] { return state.flow() == UninstallFlow::detail && view.detailScreen() != nullptr; }, 60s));
}

// Opens the review, checks what its button and its note say, and confirms.
void confirm(UninstallView& view, const UninstallState& state, const std::string& buttonKey,
             const std::string& noteKey) {
    // The sheet has to open within the click itself: the next check does not run the event loop.
    QTest::mouseClick(view.detailScreen()->reviewButton(), Qt::LeftButton);
    ASSERT_NE(view.reviewSheet(), nullptr);
    // Button and note are compared through their localization keys, so this helper works in
    // whatever language is set.
    EXPECT_EQ(view.reviewSheet()->confirmButton()->text().toStdString(), L(buttonKey));
    EXPECT_EQ(state.reviewImpact(), L(noteKey));
    QTest::mouseClick(view.reviewSheet()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(
        processEventsUntil([&] { return state.flow() == UninstallFlow::done && view.doneScreen() != nullptr; }, 60s));
}

// Both apps are removed one after the other with the same state and view, which also tests the way
// back to the list. The history at the end therefore holds two records.
TEST(UninstallDesktopEndToEnd, AFlatpakAndAnAppImageAreListedWithIconsAndRemovedTheirWay) {
    test::uiApplication();
    Fixture f;
    auto engines = UninstallState::defaultEngines(*f.context);
    UninstallState state(*f.context, engines);
    UninstallView view(state);
    view.resize(1100, 760);
    view.show();
    ASSERT_TRUE(processEventsUntil([&] { return !state.isLoadingApps() && state.apps().size() >= 2; }, 60s));
    auto* list = view.listScreen();
    const int paintRow = list->rowOf(f.paint());
    const int viewerRow = list->rowOf(f.viewer());
    ASSERT_GE(paintRow, 0);
    ASSERT_GE(viewerRow, 0);
    ASSERT_TRUE(processEventsUntil([&] { return iconColour(*list, paintRow) == QColor(Qt::red); }, 10s))
        << iconColour(*list, paintRow).name().toStdString();
    EXPECT_EQ(iconColour(*list, viewerRow), QColor(Qt::blue));

    // The AppImage: its detail lists its data and says how it goes.
    ASSERT_NO_FATAL_FAILURE(openRow(view, state, viewerRow));
    EXPECT_EQ(view.detailScreen()->removalNoteText().toStdString(), L("uninstall.removal.appImage"));
    std::vector<fs::path> found;
    for (const auto& r : state.residues()) found.push_back(r.url());
    // The order is that of the kinds: image, caches, settings. The desktop entry and its icon have
    // no row here, yet the checks after the removal expect both in the Trash.
    EXPECT_EQ(found, (std::vector<fs::path>{f.viewer(), f.tmp / "cache/Viewer", f.tmp / "home/.config/Viewer"}));
    EXPECT_EQ(view.detailScreen()->sectionKinds(),
              (std::vector<ResidueKind>{ResidueKind::appBundle, ResidueKind::caches, ResidueKind::preferences}));
    // A null tick box would mean that the row cannot be chosen.
    for (const auto& r : state.residues()) EXPECT_NE(view.detailScreen()->checkBox(r.id()), nullptr) << r.url();
    // Every row goes to the Trash, and the button and the note say so.
    ASSERT_NO_FATAL_FAILURE(confirm(view, state, "cleanup.method.trash", "uninstall.appImage.trashNote"));
    EXPECT_EQ(view.doneScreen()->titleText(), QString::fromStdString(L("uninstall.done.title")));
    for (const fs::path& p :
         {f.viewer(), f.tmp / "data/applications/viewer.desktop", f.tmp / "data/icons/hicolor/64x64/apps/viewer.png",
          f.tmp / "home/.config/Viewer", f.tmp / "cache/Viewer"}) {
        // Absence alone would also hold after a permanent deletion, so each path must be found in
        // the Trash as well.
        EXPECT_FALSE(fs::exists(p)) << p;
        EXPECT_TRUE(inTrash(p)) << p;
    }

    // The Flatpak, through its tool.
    state.backToList();
    ASSERT_TRUE(processEventsUntil([&] { return !state.isLoadingApps() && list->rowOf(f.paint()) >= 0; }, 60s));
    // The row is asked for again, because paintRow was taken while the AppImage was still listed.
    ASSERT_NO_FATAL_FAILURE(openRow(view, state, list->rowOf(f.paint())));
    EXPECT_EQ(view.detailScreen()->removalNoteText().toStdString(), L("uninstall.removal.flatpak"));
    // The app goes through its tool and its data to the Trash, so the button says neither "trash"
    // nor "delete" but uninstall.
    ASSERT_NO_FATAL_FAILURE(confirm(view, state, "uninstall.review.confirm", "uninstall.desktopApp.trashNote"));
    std::ifstream in(f.log);
    std::stringstream calls;
    calls << in.rdbuf();
    // The script appends one line for each uninstall and none for list, so equality proves a
    // single call with exactly these arguments. A missing log would read as an empty string and
    // fail.
    EXPECT_EQ(calls.str(), "uninstall --user --noninteractive org.example.Paint\n");
    EXPECT_FALSE(fs::exists(f.paint()));
    EXPECT_TRUE(inTrash(f.tmp / "home/.var/app/org.example.Paint"));

    // The history is written in the background; loading it before the writes are done could miss
    // the last record.
    ASSERT_TRUE(f.context->waitForPendingWrites(20s));
    const auto records = CleanRecordHistoryStore(f.context->cleanupHistoryFile()).load();
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 2u);
    std::vector<std::string> recorded;
    for (const auto& r : *records) {
        EXPECT_EQ(r.kind, CleanRecordKind::uninstall);
        // Method and path are joined into one string, so a single search checks that this very
        // path went this way.
        for (const auto& i : r.items) recorded.push_back(i.method + " " + i.path);
    }
    std::ranges::sort(recorded);
    // The Flatpak went through its tool: recorded as uninstalled, not deleted.
    EXPECT_NE(std::ranges::find(recorded, "uninstall " + f.paint().string()), recorded.end());
    EXPECT_NE(std::ranges::find(recorded, "trash " + f.viewer().string()), recorded.end());
    EXPECT_NE(std::ranges::find(recorded, "trash " + (f.tmp / "home/.config/Viewer").string()), recorded.end());
}

TEST(UninstallDesktopPresentation, TheConfirmButtonSaysWhatTheRowsDo) {
    LocalizationManager::setCurrentCode("en");
    const auto rows = [](std::vector<std::string> keys) {
        std::vector<CleanupReviewItem> items;
        // Elements of a braced list are evaluated from left to right, so the path is built before
        // the key is moved away. The keys are a by-value copy, which leaves the table of cases
        // untouched.
        for (auto& key : keys) items.push_back({"/x/" + key, 1, std::move(key)});
        return items;
    };
    // Rows that all go to the Trash, an AppImage included, give "Move to Trash"; rows that are all
    // deleted for good, with or without admin rights, give "Delete permanently". A package tool
    // among them, or a mix of both ways, gives "Uninstall".
    const struct {
        std::vector<std::string> actions;
        std::string title;
    } cases[] = {
        {{"uninstall.removal.appImage", "cleanup.method.trash"}, "Move to Trash"},
        {{"cleanup.method.trash"}, "Move to Trash"},
        {{"cleanup.method.permanent", "review.method.adminDelete", "review.method.needsFDA"}, "Delete permanently"},
        {{"uninstall.removal.flatpak", "cleanup.method.trash"}, "Uninstall"},
        {{"uninstall.removal.debianPackage"}, "Uninstall"},
        {{"cleanup.method.trash", "cleanup.method.permanent"}, "Uninstall"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UninstallPresentation::confirmTitle(rows(c.actions)), c.title) << c.actions.front();
}

// Fills in kind, identifier and desktop file only: "vlc" gives
// /usr/share/applications/vlc.desktop. Name, sizes and staying packages are left to the caller.
DesktopApp debianPackage(const std::string& id) {
    DesktopApp package;
    package.kind = DesktopAppKind::debianPackage;
    package.id = id;
    package.desktopFile = "/usr/share/applications/" + id + ".desktop";
    return package;
}

TEST(UninstallDesktopPresentation, KindRemovalNoteAndMethodFollowTheApp) {
    LocalizationManager::setCurrentCode("en");
    DesktopApp package = debianPackage("hello");
    package.name = "Hello";
    const LocalApp hello = DesktopApps::localApp(package, false);
    EXPECT_EQ(UninstallPresentation::kindText(hello), std::optional<std::string>("Debian package"));
    // The same package is worded in two ways, depending on its own row: if its policy is never,
    // the user is sent to the package manager; if it can be chosen, dpkg does it.
    ResidueItem::Options never;
    never.selectionPolicy = UninstallSelectionPolicy::never;
    const std::vector<ResidueItem> notOffered = {
        ResidueItem(hello.url, ResidueKind::appBundle, 1, 1, "debianPackage", never),
        ResidueItem("/home/u/.config/hello", ResidueKind::preferences, 1, 1, "desktop entry")};
    EXPECT_EQ(UninstallPresentation::removalNote(hello, notOffered),
              std::optional<std::string>("Removed with the system's package manager"));
    const std::vector<ResidueItem> offered = {ResidueItem(hello.url, ResidueKind::appBundle, 1, 1, "debianPackage")};
    EXPECT_EQ(UninstallPresentation::removalNote(hello, offered),
              std::optional<std::string>("Removed with dpkg, after your administrator password"));
    // The footer's text is shorter than the note: it leaves out the administrator password.
    EXPECT_EQ(UninstallPresentation::methodText(hello, offered), "Removed with dpkg");
    EXPECT_EQ(UninstallPresentation::methodText(hello, notOffered), "Removed with the system's package manager");
    // A desktop app's sections name the folders its data lies in.
    EXPECT_EQ(UninstallPresentation::sectionTitle(ResidueKind::preferences, hello), "Settings (~/.config)");
    EXPECT_EQ(UninstallPresentation::sectionTitle(ResidueKind::appSupport, hello), "App Data (~/.local/share)");

    // An app that did not come from a DesktopApp has no kind and no removal note, even when
    // residues are passed along, and its section titles name no folder.
    LocalApp bundle;
    bundle.url = bundle.id = "/Applications/Tool.app";
    EXPECT_EQ(UninstallPresentation::kindText(bundle), std::nullopt);
    EXPECT_EQ(UninstallPresentation::removalNote(bundle, offered), std::nullopt);
    EXPECT_EQ(UninstallPresentation::methodText(bundle), "Delete permanently");
    EXPECT_EQ(UninstallPresentation::sectionTitle(ResidueKind::preferences, bundle), "Preferences");
}

// The footer names how each kind of desktop app really goes, as its header
// does: never the Trash for a package its own tool removes.
TEST(UninstallDesktopPresentation, TheFootersMethodIsEachKindsOwnRemoval) {
    LocalizationManager::setCurrentCode("en");
    const struct {
        DesktopAppKind kind;
        std::string method;
    } cases[] = {
        {DesktopAppKind::flatpak, "Removed with flatpak uninstall"},
        {DesktopAppKind::snap, "Removed with snap remove"},
        {DesktopAppKind::debianPackage, "Removed with dpkg"},
        {DesktopAppKind::appImage, "Image moved to the Trash"},
    };
    for (const auto& c : cases) {
        // The helper serves for all four kinds; the kind it sets is overwritten on the next line.
        DesktopApp desktop = debianPackage("tool");
        desktop.kind = c.kind;
        desktop.name = "Tool";
        const LocalApp app = DesktopApps::localApp(desktop, false);
        const std::vector<ResidueItem> own = {ResidueItem(app.url, ResidueKind::appBundle, 1, 1, "own")};
        EXPECT_EQ(UninstallPresentation::methodText(app, own), c.method) << c.method;
        // Without any residues the text is the same, so it comes from the app's kind and does not
        // wait for a scan.
        EXPECT_EQ(UninstallPresentation::methodText(app), c.method) << c.method;
    }
}

// A hidden folder right below the home folder (~/.thunderbird) is not in
// ~/.local/share: it gets a section of its own, named for the home folder,
// after its kind's section; the same name deeper down stays in its kind's.
TEST(UninstallDesktopPresentation, AHiddenFolderAtTheTopOfTheHomeHasItsOwnSection) {
    LocalizationManager::setCurrentCode("en");
    const std::filesystem::path home = "/home/ann";
    // "/home/anna" begins with the text "/home/ann" but is another folder, so the home must be
    // compared by path components. Its .thunderbird therefore stays with the ordinary app data.
    const std::vector<ResidueItem> residues = {
        ResidueItem(home / ".thunderbird", ResidueKind::appSupport, 1, 1, "name"),
        ResidueItem(home / ".local/share/thunderbird", ResidueKind::appSupport, 1, 1, "name"),
        ResidueItem(home / ".cache/thunderbird", ResidueKind::caches, 1, 1, "name"),
        ResidueItem("/home/anna/.thunderbird", ResidueKind::appSupport, 1, 1, "name"),
    };
    const auto sections = UninstallPresentation::sections(residues, home);
    // Two kinds give three sections, because the one folder right below the home is split off from
    // its kind.
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].kind, ResidueKind::appSupport);
    EXPECT_FALSE(sections[0].homeDotFolders);
    ASSERT_EQ(sections[0].items.size(), 2u);
    // Within a section the rows keep the order they were found in, here the second and the fourth
    // of the list.
    EXPECT_EQ(sections[0].items[0].url(), home / ".local/share/thunderbird");
    EXPECT_EQ(sections[0].items[1].url(), "/home/anna/.thunderbird");
    EXPECT_TRUE(sections[1].homeDotFolders);
    ASSERT_EQ(sections[1].items.size(), 1u);
    EXPECT_EQ(sections[1].items[0].url(), home / ".thunderbird");
    EXPECT_EQ(sections[2].kind, ResidueKind::caches);

    DesktopApp package = debianPackage("thunderbird");
    const LocalApp app = DesktopApps::localApp(package, false);
    EXPECT_EQ(UninstallPresentation::sectionTitle(sections[1].kind, app, sections[1].homeDotFolders),
              "Home Folder (~/.…)");
    EXPECT_EQ(UninstallPresentation::sectionTitle(sections[0].kind, app, sections[0].homeDotFolders),
              "App Data (~/.local/share)");
    // Without a home, nothing is split.
    EXPECT_EQ(UninstallPresentation::sections(residues).size(), 2u);
}

// A Debian package is listed at what its removal frees, its own files; when
// the program lies in packages that stay (a metapackage's), the detail says
// which and how much, "most" only when they hold more than the package.
TEST(UninstallDesktopPresentation, ProgramFilesInPackagesThatStayAreSaid) {
    LocalizationManager::setCurrentCode("en");
    DesktopApp package = debianPackage("vlc");
    package.size = 200 * 1024;
    EXPECT_EQ(UninstallPresentation::stayingNote(DesktopApps::localApp(package, false)), std::nullopt);

    package.stayingPackages = {"libvlc5", "vlc-bin", "vlc-plugin-base", "vlc-plugin-qt"};
    package.stayingSize = 42'000'000;
    // 42,000,000 bytes stay against the package's own 204,800, hence "most". Of the four names
    // three are shown, and an ellipsis stands for the rest.
    EXPECT_EQ(UninstallPresentation::stayingNote(DesktopApps::localApp(package, false)),
              L("uninstall.debian.stayingMostFmt", std::string("libvlc5, vlc-bin, vlc-plugin-base …"),
                formatBytes(42'000'000)));
    package.stayingPackages = {"vlc-l10n"};
    package.stayingSize = 100 * 1024;
    // Now 102,400 bytes stay, fewer than the package's 204,800, hence "some"; a single name needs
    // no ellipsis.
    EXPECT_EQ(UninstallPresentation::stayingNote(DesktopApps::localApp(package, false)),
              L("uninstall.debian.stayingSomeFmt", std::string("vlc-l10n"), formatBytes(100 * 1024)));
    // The checks above use the same lookup on both sides and would also pass with a wrong text, so
    // the English wording is checked once literally.
    EXPECT_NE(L("uninstall.debian.stayingSomeFmt", std::string("vlc-l10n"), formatBytes(100 * 1024))
                  .find("Some of this program's files are in packages that stay installed: vlc-l10n ("),
              std::string::npos);
}

}  // namespace UninstallDesktopAppsTest
}  // namespace tessary

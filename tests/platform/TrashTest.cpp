#include "platform/Trash.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <expected>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"
#include "support/MountNamespace.h"
#include "support/TempDir.h"

namespace tessary {
namespace TrashTest {
namespace fs = std::filesystem;

// GLib reads HOME and XDG_DATA_HOME once per process, so every trash test of
// this process shares one fixture home. When something read them earlier the
// tests are skipped rather than run against the real home.
struct FixtureHome {
    test::TempDir dir;
    FixtureHome() {
        dir.mkdir("home/.local/share");
        ::setenv("HOME", (dir.path() / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir.path() / "home/.local/share").c_str(), 1);
    }
};

const test::TempDir& fixtureHome() {
    static FixtureHome home;
    return home.dir;
}

bool glibUsesFixture() {
    return fs::path(g_get_user_data_dir()) == fixtureHome().path() / "home/.local/share" &&
           fs::path(g_get_home_dir()) == fixtureHome().path() / "home";
}

TEST(Trash, MovesAFileAndAFolderIntoTheUsersTrash) {
    const auto& t = fixtureHome();
    if (!glibUsesFixture()) GTEST_SKIP() << "GLib already read the real home folder in this process";
    auto file = t.write("home/Documents/report.txt", "content");
    t.write("home/Documents/folder/inner.txt", "x");

    ASSERT_TRUE(Trash::moveToTrash(file));
    ASSERT_TRUE(Trash::moveToTrash(t / "home/Documents/folder"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(t / "home/Documents/folder"));
    const fs::path trash = t / "home/.local/share/Trash";
    EXPECT_EQ(test::readFile(trash / "files/report.txt"), "content");
    EXPECT_TRUE(fs::exists(trash / "files/folder/inner.txt"));
    EXPECT_TRUE(fs::exists(trash / "info/report.txt.trashinfo"));
}

TEST(Trash, MovesALinkAsTheLink) {
    const auto& t = fixtureHome();
    if (!glibUsesFixture()) GTEST_SKIP() << "GLib already read the real home folder in this process";
    auto target = t.write("home/target.txt", "stays");
    fs::create_symlink(target, t / "home/alias.txt");

    ASSERT_TRUE(Trash::moveToTrash(t / "home/alias.txt"));
    EXPECT_EQ(test::readFile(target), "stays");
    EXPECT_TRUE(fs::is_symlink(t / "home/.local/share/Trash/files/alias.txt"));
}

// An old photo leaves through a scratch folder of ours: "put back" must
// bring it back beside its replacement, not into the hidden folder.
TEST(Trash, AnEntryFromAScratchFolderIsRecordedAsComingFromItsOwnPlace) {
    const auto& t = fixtureHome();
    if (!glibUsesFixture()) GTEST_SKIP() << "GLib already read the real home folder in this process";
    const auto held = t.write("home/Pictures/.scratch-1/my photo 100%.jpg", "old");
    t.write("home/Pictures/my photo 100%.jpg", "new");
    const auto other = t.write("home/Pictures/other.jpg", "other");

    ASSERT_TRUE(Trash::moveToTrashRestoringTo(held, t / "home/Pictures/my photo 100%.jpg"));
    ASSERT_TRUE(Trash::moveToTrash(other));
    const fs::path trash = t / "home/.local/share/Trash";
    EXPECT_EQ(test::readFile(trash / "files/my photo 100%.jpg"), "old");
    const std::string record = test::readFile(trash / "info/my photo 100%.jpg.trashinfo");
    EXPECT_NE(record.find("[Trash Info]\n"), std::string::npos);
    EXPECT_NE(record.find("\nPath=" + (t / "home/Pictures/my%20photo%20100%25.jpg").string() + "\n"), std::string::npos)
        << record;
    EXPECT_NE(record.find("\nDeletionDate="), std::string::npos);
    // A plain move keeps what GIO recorded.
    EXPECT_NE(test::readFile(trash / "info/other.jpg.trashinfo").find("Path=" + other.string()), std::string::npos);
}

TEST(Trash, AMissingEntryIsAFailure) {
    const auto& t = fixtureHome();
    if (!glibUsesFixture()) GTEST_SKIP() << "GLib already read the real home folder in this process";
    auto r = Trash::moveToTrash(t / "home/not-there");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ENOENT);
    EXPECT_FALSE(Trash::moveToTrash("relative/path"));
}

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
};

Identity identityOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return {st.st_dev, st.st_ino};
}

UniqueFd held(const fs::path& folder) { return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

// Trashes `name` of `folder` through the held folder, as it is now.
std::expected<void, Error> trashHeld(const fs::path& folder, const std::string& name, const fs::path& restoresTo) {
    const UniqueFd dir = held(folder);
    const Identity id = identityOf(folder / name);
    return Trash::moveToTrashAt(dir.get(), name, id.device, id.inode, restoresTo);
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The value of a record's line, as a file manager reads it.
std::string field(const std::string& record, const std::string& key) {
    const auto at = record.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 2;
    return record.substr(start, record.find('\n', start) - start);
}

// Clears the hand-over hook when a test ends, whatever happens.
struct HookGuard {
    ~HookGuard() { Trash::setHandOverHookForTests({}); }
};

// What file managers read: Path (escaped, absolute in the home trash) names
// the place given, not the folder the entry left; DeletionDate is the local
// time of the move.
TEST(TrashAt, TheRecordNamesThePlaceToRestoreToAndTheLocalTimeOfDeletion) {
    const auto& t = fixtureHome();
    if (!glibUsesFixture()) GTEST_SKIP() << "GLib already read the real home folder in this process";
    t.write("home/Pictures/.stage-1/été 100%.jpg", "photo");
    const fs::path restoresTo = t / "home/Pictures/trip/été 100%.jpg";
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(trashHeld(t / "home/Pictures/.stage-1", "été 100%.jpg", restoresTo));
    const std::time_t after = std::time(nullptr);

    const fs::path trash = t / "home/.local/share/Trash";
    EXPECT_EQ(test::readFile(trash / "files/été 100%.jpg"), "photo");
    EXPECT_FALSE(fs::exists(t / "home/Pictures/.stage-1/été 100%.jpg"));
    const std::string record = test::readFile(trash / "info/été 100%.jpg.trashinfo");
    EXPECT_TRUE(record.starts_with("[Trash Info]\n")) << record;
    EXPECT_EQ(field(record, "Path"), (t / "home/Pictures/trip/%C3%A9t%C3%A9%20100%25.jpg").string());
    char* unescaped = g_uri_unescape_string(field(record, "Path").c_str(), nullptr);
    ASSERT_NE(unescaped, nullptr);
    EXPECT_EQ(fs::path(unescaped), restoresTo);
    g_free(unescaped);
    const std::string date = field(record, "DeletionDate");
    ASSERT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << date;
    std::tm tm{};
    ASSERT_NE(::strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &tm), nullptr);
    tm.tm_isdst = -1;
    const std::time_t when = std::mktime(&tm);
    EXPECT_GE(when, before - 1);
    EXPECT_LE(when, after + 1);
    struct stat st {};
    ASSERT_EQ(::stat((trash / "info/été 100%.jpg.trashinfo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Entries of the same name each get a name of their own in the Trash, and
// so does one whose name is taken by a file left without a record; a name
// too long for its record's name is shortened.
TEST(TrashAt, NameClashesGetUniqueNames) {
    const auto& t = fixtureHome();
    if (!glibUsesFixture()) GTEST_SKIP() << "GLib already read the real home folder in this process";
    const fs::path trash = t / "home/.local/share/Trash";
    for (int i = 1; i <= 3; ++i) {
        const fs::path folder = t.mkdir("home/clash" + std::to_string(i));
        t.write("home/clash" + std::to_string(i) + "/notes.txt", "copy " + std::to_string(i));
        ASSERT_TRUE(trashHeld(folder, "notes.txt", folder / "notes.txt"));
    }
    EXPECT_EQ(test::readFile(trash / "files/notes.txt"), "copy 1");
    EXPECT_EQ(test::readFile(trash / "files/notes.2.txt"), "copy 2");
    EXPECT_EQ(test::readFile(trash / "files/notes.3.txt"), "copy 3");
    EXPECT_EQ(field(test::readFile(trash / "info/notes.3.txt.trashinfo"), "Path"),
              (t / "home/clash3/notes.txt").string());

    // A name in "files" without its record is never replaced.
    t.write("home/.local/share/Trash/files/orphan", "left by someone");
    const fs::path folder = t.mkdir("home/orphan");
    t.write("home/orphan/orphan", "mine");
    ASSERT_TRUE(trashHeld(folder, "orphan", folder / "orphan"));
    EXPECT_EQ(test::readFile(trash / "files/orphan"), "left by someone");
    EXPECT_EQ(test::readFile(trash / "files/orphan.2"), "mine");
    EXPECT_FALSE(fs::exists(trash / "info/orphan.trashinfo"));
    EXPECT_TRUE(fs::exists(trash / "info/orphan.2.trashinfo"));

    const std::string longName = std::string(240, 'a') + ".jpeg";
    t.write("home/long/" + longName, "long");
    ASSERT_TRUE(trashHeld(t / "home/long", longName, t / "home/long" / longName));
    const std::string kept = std::string(245 - 5, 'a') + ".jpeg";
    EXPECT_EQ(test::readFile(trash / "files" / kept), "long");
    EXPECT_TRUE(fs::exists(trash / "info" / (kept + ".trashinfo")));
}

// The entry is the one the caller checked, or nothing moves: a link or
// another file in its place, or nothing, is refused with the nearest errno,
// and no record is left behind.
TEST(TrashAt, AnEntryThatIsNotTheExpectedOneIsRefused) {
    const auto& t = fixtureHome();
    if (!glibUsesFixture()) GTEST_SKIP() << "GLib already read the real home folder in this process";
    const fs::path trash = t / "home/.local/share/Trash";
    const fs::path outside = t.write("outside/secret.txt", "secret");
    struct Case {
        const char* name;
        void (*swap)(const fs::path& entry, const fs::path& outside);
        int code;
    };
    const Case cases[] = {
        {"linked",
         [](const fs::path& e, const fs::path& o) {
             // Moved away, not removed: a removed file's inode may be
             // given at once to the link.
             fs::rename(e, e.string() + ".moved");
             fs::create_symlink(o, e);
         },
         ESTALE},
        {"replaced",
         [](const fs::path& e, const fs::path&) {
             fs::rename(e, e.string() + ".moved");
             std::ofstream(e) << "another";
         },
         ESTALE},
        {"gone", [](const fs::path& e, const fs::path&) { fs::remove(e); }, ENOENT},
    };
    const auto before = namesIn(trash / "info");
    for (const auto& c : cases) {
        const fs::path folder = t.mkdir(std::string("home/refused-") + c.name);
        const fs::path entry = t.write(std::string("home/refused-") + c.name + "/entry.txt", "mine");
        const Identity id = identityOf(entry);
        c.swap(entry, outside);
        const UniqueFd dir = held(folder);
        auto r = Trash::moveToTrashAt(dir.get(), "entry.txt", id.device, id.inode, entry);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().code, c.code) << c.name;
        EXPECT_EQ(namesIn(trash / "info"), before) << c.name;
        EXPECT_EQ(test::readFile(outside), "secret");
        if (c.code == ESTALE) {
            EXPECT_TRUE(fs::exists(fs::symlink_status(entry))) << c.name;
        }
    }
    EXPECT_TRUE(fs::is_symlink(t / "home/refused-linked/entry.txt"));
    EXPECT_FALSE(Trash::moveToTrashAt(held(t / "home").get(), "../outside", 0, 0, t / "home/x"));
}

// At the moment of the hand-over the folder's path is swapped for a link to
// a folder outside holding an entry of the same name, or the entry itself is
// swapped: the held folder's own entry goes, or nothing does.
TEST(TrashAt, SwapsAtTheMomentOfTheHandOverTakeNothingOutside) {
    const auto& t = fixtureHome();
    if (!glibUsesFixture()) GTEST_SKIP() << "GLib already read the real home folder in this process";
    HookGuard guard;
    const fs::path trash = t / "home/.local/share/Trash";
    const fs::path outside = t.write("outside-swap/entry.txt", "outside");

    // The folder's path leads elsewhere: the held folder still gives its own.
    const fs::path folder = t.mkdir("home/swapped-folder");
    t.write("home/swapped-folder/entry.txt", "mine");
    Trash::setHandOverHookForTests([&](int, const std::string&) {
        fs::rename(folder, folder.string() + ".real");
        fs::create_directory_symlink(outside.parent_path(), folder);
    });
    ASSERT_TRUE(trashHeld(folder, "entry.txt", folder / "entry.txt"));
    EXPECT_EQ(test::readFile(outside), "outside");
    EXPECT_EQ(test::readFile(trash / "files/entry.txt"), "mine");

    // The entry is replaced at that moment: what was moved goes back, the
    // record goes, and the move is refused as changed.
    const fs::path other = t.mkdir("home/swapped-entry");
    const fs::path entry = t.write("home/swapped-entry/entry.txt", "mine too");
    Trash::setHandOverHookForTests([&](int, const std::string&) {
        fs::rename(entry, other / "elsewhere.txt");
        fs::create_symlink(outside, entry);
    });
    const auto records = namesIn(trash / "info");
    auto r = trashHeld(other, "entry.txt", entry);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ESTALE);
    EXPECT_EQ(namesIn(trash / "info"), records);
    EXPECT_FALSE(fs::exists(fs::symlink_status(trash / "files/entry.2.txt")));
    EXPECT_TRUE(fs::is_symlink(entry));
    EXPECT_EQ(test::readFile(outside), "outside");
    EXPECT_EQ(test::readFile(other / "elsewhere.txt"), "mine too");
}

// On a file system of its own the entry goes to that file system's trash:
// "$top/.Trash-$uid" (made 0700), its record's path relative to the top;
// "$top/.Trash/$uid" when "$top/.Trash" is a real sticky folder, never
// through a link; a trash folder that is a link refuses the move. The trash
// folders listed for the entry hold it.
TEST(TrashAt, AnEntryOnAnotherVolumeGoesToThatVolumesTrash) {
    const auto& t = fixtureHome();
    if (!glibUsesFixture()) GTEST_SKIP() << "GLib already read the real home folder in this process";
    const fs::path volume = t.mkdir("volume");
    const fs::path elsewhere = t.mkdir("elsewhere-sticky");
    const int rc = test::inOwnMountNamespace([&]() -> int {
        if (::mount("tessary-test", volume.c_str(), "tmpfs", 0, nullptr) != 0) return test::kNoMountNamespace;
        const std::string uid = std::to_string(::getuid());
        const fs::path own = volume / (".Trash-" + uid);
        fs::create_directories(volume / "photos/trip");
        std::ofstream(volume / "photos/trip/a b.jpg") << "a";
        {
            const UniqueFd dir = held(volume / "photos/trip");
            const auto folders = Trash::trashFoldersAt(dir.get());
            if (std::find(folders.begin(), folders.end(), own) == folders.end()) return 10;
            const auto byPath = Trash::trashFolders(volume / "photos/trip/a b.jpg");
            if (std::find(byPath.begin(), byPath.end(), own) == byPath.end()) return 11;
        }
        if (!trashHeld(volume / "photos/trip", "a b.jpg", volume / "photos/a b.jpg")) return 12;
        if (test::readFile(own / "files/a b.jpg") != "a") return 13;
        if (field(test::readFile(own / "info/a b.jpg.trashinfo"), "Path") != "photos/a%20b.jpg") return 14;
        struct stat st {};
        if (::stat(own.c_str(), &st) != 0 || (st.st_mode & 0777) != 0700 || st.st_uid != ::getuid()) return 15;

        // A shared ".Trash" that is a link is passed over.
        fs::permissions(elsewhere, fs::perms::all | fs::perms::sticky_bit);
        fs::create_directory_symlink(elsewhere, volume / ".Trash");
        std::ofstream(volume / "photos/b.jpg") << "b";
        if (!trashHeld(volume / "photos", "b.jpg", volume / "photos/b.jpg")) return 20;
        if (!fs::exists(own / "files/b.jpg") || !fs::is_empty(elsewhere)) return 21;

        // A real sticky one takes the entry in a folder of the user's.
        fs::remove(volume / ".Trash");
        fs::create_directory(volume / ".Trash");
        fs::permissions(volume / ".Trash", fs::perms::all | fs::perms::sticky_bit);
        std::ofstream(volume / "photos/c.jpg") << "c";
        if (!trashHeld(volume / "photos", "c.jpg", volume / "photos/c.jpg")) return 30;
        const fs::path shared = volume / ".Trash" / uid;
        if (test::readFile(shared / "files/c.jpg") != "c") return 31;
        if (field(test::readFile(shared / "info/c.jpg.trashinfo"), "Path") != "photos/c.jpg") return 32;

        // A trash folder that is a link refuses the move; nothing goes.
        fs::remove_all(volume / ".Trash");
        fs::rename(own, volume / "moved-trash");
        fs::create_directory_symlink(elsewhere, own);
        std::ofstream(volume / "photos/d.jpg") << "d";
        auto refused = trashHeld(volume / "photos", "d.jpg", volume / "photos/d.jpg");
        if (refused || refused.error().code != ELOOP) return 40;
        if (!fs::exists(volume / "photos/d.jpg") || !fs::is_empty(elsewhere)) return 41;
        return 0;
    });
    if (rc == test::kNoMountNamespace) GTEST_SKIP() << "cannot mount in a namespace of its own";
    EXPECT_EQ(rc, 0);
}

// A file found in the Trash is told by the name the Trash gave it and by
// where its record says it came from, as the Trash wrote them.
TEST(TrashAt, TheNameAndRecordOfAnEntrySayWhatItWas) {
    const auto& t = fixtureHome();
    if (!glibUsesFixture()) GTEST_SKIP() << "GLib already read the real home folder in this process";
    const fs::path trash = t / "home/.local/share/Trash";
    for (int i = 1; i <= 2; ++i) {
        const fs::path folder = t.mkdir("home/said" + std::to_string(i));
        t.write("home/said" + std::to_string(i) + "/said photo.jpg", "copy");
        ASSERT_TRUE(trashHeld(folder, "said photo.jpg", folder / "said photo.jpg"));
    }
    EXPECT_EQ(Trash::recordedOrigin(trash, "said photo.jpg"), t / "home/said1/said photo.jpg");
    EXPECT_EQ(Trash::recordedOrigin(trash, "said photo.2.jpg"), t / "home/said2/said photo.jpg");
    EXPECT_EQ(Trash::recordedOrigin(trash, "said photo.3.jpg"), std::nullopt);

    struct Name {
        const char* inTrash;
        const char* name;
        bool fits;
    };
    const Name names[] = {
        {"a.jpg", "a.jpg", true},     {"a.2.jpg", "a.jpg", true},      {"a.17.jpg", "a.jpg", true},
        {"notes", "notes", true},     {"notes.2", "notes", true},      {"a.1.jpg", "a.jpg", false},
        {"a.jpg", "b.jpg", false},    {"a.2.png", "a.jpg", false},     {"a.x.jpg", "a.jpg", false},
        {"ab.2.jpg", "a.jpg", false}, {"a.2.jpg.jpg", "a.jpg", false},
    };
    for (const auto& n : names) EXPECT_EQ(Trash::isNameFor(n.inTrash, n.name), n.fits) << n.inTrash << " " << n.name;
}

// A record's Path is relative to the top of its file system in a volume's
// trash, absolute in the home's; a record that is no file, says two places
// or leads out of its file system says none.
TEST(TrashAt, ARecordsPathIsReadAsTheTrashFolderMeansIt) {
    const auto& t = fixtureHome();
    const std::string uid = std::to_string(::getuid());
    const fs::path volume = t.mkdir("record-volume");
    const fs::path own = volume / (".Trash-" + uid);
    const fs::path shared = volume / ".Trash" / uid;
    const fs::path home = t.mkdir("record-home/Trash");
    const auto record = [](const fs::path& folder, const std::string& name, const std::string& text) {
        fs::create_directories(folder / "info");
        std::ofstream(folder / "info" / (name + ".trashinfo")) << text;
    };
    record(own, "a.jpg", "[Trash Info]\nPath=photos/a%20b.jpg\nDeletionDate=2024-01-02T10:11:12\n");
    record(shared, "c.jpg", "[Trash Info]\nPath=photos/c.jpg\n");
    record(home, "d.jpg", "[Trash Info]\nPath=%2Fsomewhere%2Fd.jpg\n");
    record(home, "e.jpg", "[Trash Info]\nPath=relative/e.jpg\n");
    record(home, "f.jpg", "[Trash Info]\nPath=/one/f.jpg\nPath=/two/f.jpg\n");
    record(own, "g.jpg", "[Trash Info]\nPath=../../outside/g.jpg\n");
    record(home, "h.jpg", "[Other]\nPath=/other/h.jpg\n");
    ASSERT_EQ(::mkfifo((home / "info/fifo.jpg.trashinfo").c_str(), 0600), 0);

    EXPECT_EQ(Trash::recordedOrigin(own, "a.jpg"), volume / "photos/a b.jpg");
    EXPECT_EQ(Trash::recordedOrigin(shared, "c.jpg"), volume / "photos/c.jpg");
    EXPECT_EQ(Trash::recordedOrigin(home, "d.jpg"), fs::path("/somewhere/d.jpg"));
    EXPECT_EQ(Trash::recordedOrigin(home, "e.jpg"), std::nullopt);
    EXPECT_EQ(Trash::recordedOrigin(home, "f.jpg"), std::nullopt);
    EXPECT_EQ(Trash::recordedOrigin(own, "g.jpg"), std::nullopt);
    EXPECT_EQ(Trash::recordedOrigin(home, "h.jpg"), std::nullopt);
    EXPECT_EQ(Trash::recordedOrigin(home, "fifo.jpg"), std::nullopt);
    EXPECT_EQ(Trash::recordedOrigin(home, "../info/d.jpg"), std::nullopt);
}

}  // namespace TrashTest
}  // namespace tessary

#include "core/folder/FolderReplacementJournal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "core/folder/FolderOutputChecks.h"
#include "core/media/ScratchSpace.h"
#include "support/TempDir.h"

namespace tessary {
namespace FolderReplacementJournalTest {

namespace fs = std::filesystem;
using Entry = FolderReplacementJournal::Entry;

// Two hours back, past any purge's age.
void age(const fs::path& p) {
    const auto then = std::chrono::system_clock::now() - std::chrono::hours(2);
    const timespec t{std::chrono::system_clock::to_time_t(then), 0};
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
}

// What a crash in the middle of a photo swap leaves, aged: the new photo
// under the photo's name, the original parked in a scratch folder beside it,
// and the note naming it.
struct ParkedPhoto {
    test::TempDir dir;
    fs::path folder = dir.mkdir("chosen/photos");
    fs::path journal = dir / "data/Tessary/pending-replacements.json";
    std::string scratch = ScratchSpace::tempName();
    fs::path photo = dir.write("chosen/photos/p.jpg", "the new photo");
    fs::path parked = dir.write("chosen/photos/" + scratch + "/p.jpg", "the original");
    Entry note;

    ParkedPhoto() {
        struct stat st {};
        EXPECT_EQ(::lstat(parked.c_str(), &st), 0);
        note.kind = Entry::Kind::photoSwap;
        note.id = "1";
        note.original = photo;
        note.backup = parked;
        note.output = folder / (ScratchSpace::tempName() + ".jpg");
        note.root = dir / "chosen";
        note.inode = st.st_ino;
        note.device = st.st_dev;
        EXPECT_TRUE(FolderReplacementJournal::add(journal, note));
        age(parked);
        age(folder / scratch);
    }
    void purge() const {
        FolderMediaFile file;
        file.url = photo.string();
        FolderCleaner::purgeStaleScratch({file}, journal);
    }
    std::vector<fs::path> setAside() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(journal.parent_path()))
            if (e.path().filename().string().starts_with("pending-replacements-damaged-")) out.push_back(e.path());
        return out;
    }
};

// The stale-scratch purge spares what the journal names, however old; the
// recovery then finds the original where the crash left it.
TEST(FolderReplacementJournal, ThePurgeSparesAnOriginalTheJournalNames) {
    ParkedPhoto p;
    const fs::path leftover = p.dir.write("chosen/photos/" + ScratchSpace::tempName(), "an old scratch file");
    age(leftover);
    p.purge();
    EXPECT_EQ(test::readFile(p.parked), "the original");
    EXPECT_FALSE(fs::exists(leftover)) << "what no note names still goes";

    // The new photo holds the name, so the original goes to the Trash, as
    // the cleanup meant it to.
    const auto recovered = FolderReplacementJournal::recover(p.journal);
    ASSERT_EQ(recovered.size(), 1U);
    EXPECT_EQ(recovered.front().result, FolderReplacementJournal::Recovered::Result::trashed);
    EXPECT_EQ(namesIn(p.folder), std::vector<std::string>{"p.jpg"});
    EXPECT_EQ(test::readFile(p.photo), "the new photo");
    EXPECT_FALSE(fs::exists(p.journal));
}

// A journal that does not read as a whole is kept aside, never deleted, by
// the recovery and by the next note alike; nothing is undone from it, and
// the names it holds stay spared by the purge.
TEST(FolderReplacementJournal, ADamagedJournalIsKeptAsideAndItsNamesStaySpared) {
    for (const std::string damage : {"not json", "[{\"kind\":\"photoSwap\"}]", "{\"entries\":[]}"}) {
        SCOPED_TRACE(damage);
        ParkedPhoto p;
        const std::string whole = test::readFile(p.journal);
        // The note's own text cut short, or replaced altogether.
        const std::string text = damage == "not json" ? whole.substr(0, whole.size() - 10) : damage;
        std::ofstream(p.journal, std::ios::trunc) << text;

        EXPECT_TRUE(FolderReplacementJournal::recover(p.journal).empty());
        EXPECT_FALSE(fs::exists(p.journal));
        const auto aside = p.setAside();
        ASSERT_EQ(aside.size(), 1U);
        EXPECT_EQ(test::readFile(aside.front()), text);
        EXPECT_EQ(test::readFile(p.photo), "the new photo");
        if (damage == "not json") {
            p.purge();
            EXPECT_EQ(test::readFile(p.parked), "the original") << "named in the damaged journal";
        }

        // A new note starts a fresh journal beside the kept one.
        std::ofstream(p.journal, std::ios::trunc) << text;
        ASSERT_TRUE(FolderReplacementJournal::add(p.journal, p.note));
        EXPECT_EQ(FolderReplacementJournal::entries(p.journal).size(), 1U);
        EXPECT_EQ(p.setAside().size(), 2U);
    }
}

// A journal cut in half at start loses the note of the parked original
// with its second half: the copy kept aside no longer names the scratch
// folder. While that copy exists, a crop export's purge of stale scratch
// (the same purge as the cleanup's) leaves every scratch folder that holds
// a file for the recovery and the user; an empty one still goes.
TEST(FolderReplacementJournal, AJournalCutInHalfKeepsEveryScratchFolderHoldingAFile) {
    ParkedPhoto p;
    const std::string whole = test::readFile(p.journal);
    const auto cut = whole.find(p.scratch);
    ASSERT_NE(cut, std::string::npos);
    std::ofstream(p.journal, std::ios::trunc) << whole.substr(0, cut);
    EXPECT_TRUE(FolderReplacementJournal::recover(p.journal).empty());
    ASSERT_EQ(p.setAside().size(), 1U);
    const fs::path empty = p.dir.mkdir("chosen/photos/" + ScratchSpace::tempName());
    age(empty);

    (void)ScratchSpace::purgeStale(p.folder, std::chrono::hours(1), ScratchSpace::Clock::now(), p.journal);
    EXPECT_EQ(test::readFile(p.parked), "the original");
    EXPECT_FALSE(fs::exists(empty));

    // Once the damaged copy is dealt with, stale scratch goes again.
    fs::remove(p.setAside().front());
    (void)ScratchSpace::purgeStale(p.folder, std::chrono::hours(1), ScratchSpace::Clock::now(), p.journal);
    EXPECT_FALSE(fs::exists(p.parked));
}

// Crafted or stale notes are never acted on: paths outside the folder the
// note records as chosen, no chosen folder, a link on the way, a backup
// that is not the noted file. Each is kept and nothing moves.
TEST(FolderReplacementJournal, RecoveryActsOnlyBelowTheChosenFolderOnTheNotedFile) {
    struct Case {
        std::string name;
        std::function<void(ParkedPhoto&, Entry&)> craft;
    };
    const std::vector<Case> cases{
        {"outside the chosen folder", [](ParkedPhoto& p, Entry& e) { e.root = p.dir / "chosen/elsewhere"; }},
        {"no chosen folder", [](ParkedPhoto&, Entry& e) { e.root.clear(); }},
        {"a chosen folder of another tree", [](ParkedPhoto& p, Entry& e) { e.root = p.dir / "other"; }},
        {"a link on the way",
         [](ParkedPhoto& p, Entry& e) {
             fs::rename(p.dir / "chosen/photos", p.dir / "photos-real");
             fs::create_directory_symlink(p.dir / "photos-real", p.dir / "chosen/photos");
             (void)e;
         }},
        {"another file at the backup", [](ParkedPhoto&, Entry& e) { e.inode += 1; }},
        {"a backup outside its scratch folder",
         [](ParkedPhoto& p, Entry& e) {
             e.kind = Entry::Kind::videoCommit;
             e.backup = p.dir / "victim.jpg";
             e.destination = e.original;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParkedPhoto p;
        p.dir.mkdir("other");
        const fs::path victim = p.dir.write("victim.jpg", "someone's file");
        Entry crafted = p.note;
        fs::remove(p.journal);
        c.craft(p, crafted);
        if (c.name == "a backup outside its scratch folder") {
            struct stat st {};
            ASSERT_EQ(::lstat(victim.c_str(), &st), 0);
            crafted.inode = st.st_ino;
            crafted.device = st.st_dev;
            fs::remove(p.photo);
        }
        ASSERT_TRUE(FolderReplacementJournal::add(p.journal, crafted));

        EXPECT_TRUE(FolderReplacementJournal::recover(p.journal).empty());
        // A backup that is not the noted file leaves nothing to undo.
        const bool kept = c.name != "another file at the backup";
        EXPECT_EQ(FolderReplacementJournal::entries(p.journal).size(), kept ? 1U : 0U);
        EXPECT_EQ(test::readFile(victim), "someone's file");
        EXPECT_EQ(test::readFile(p.dir / "chosen/photos" / p.scratch / "p.jpg"), "the original");
        EXPECT_FALSE(fs::exists(p.dir / "data/Trash"));
    }
}

// Names are bytes: a note for a photo whose name is not UTF-8 is written,
// read back unchanged, and recovered.
TEST(FolderReplacementJournal, NamesThatAreNotUtf8TravelUnchanged) {
    test::TempDir dir;
    const fs::path journal = dir / "journal.json";
    const std::string name = "caf\xe9 \xff.jpg";
    const fs::path photo = dir.write("chosen/" + name, "the original");
    const fs::path backup = dir / "chosen" / "Morvanta-Original-1.jpg";
    struct stat st {};
    ASSERT_EQ(::lstat(photo.c_str(), &st), 0);
    Entry note{Entry::Kind::videoCommit,
               "1",
               photo,
               backup,
               photo,
               dir / "chosen/.morvanta-tmp-x.jpg",
               dir / "chosen",
               static_cast<std::uint64_t>(st.st_ino),
               static_cast<std::uint64_t>(st.st_dev)};
    ASSERT_TRUE(FolderReplacementJournal::add(journal, note));
    EXPECT_EQ(FolderReplacementJournal::entries(journal), std::vector<Entry>{note});
    fs::rename(photo, backup);
    const auto recovered = FolderReplacementJournal::recover(journal);
    ASSERT_EQ(recovered.size(), 1U);
    EXPECT_EQ(test::readFile(photo), "the original");
}

}  // namespace FolderReplacementJournalTest
}  // namespace tessary

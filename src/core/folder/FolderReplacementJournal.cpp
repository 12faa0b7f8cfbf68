#include "core/folder/FolderReplacementJournal.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/media/ScratchSpace.h"
#include "core/support/Environment.h"
#include "core/support/Uuid.h"
#include "platform/AtomicFile.h"
#include "platform/SafeMove.h"
#include "platform/Trash.h"

namespace tessary::FolderReplacementJournal {
namespace fs = std::filesystem;
namespace {

// Lanes and the photo step note their replacements from several threads.
std::mutex& journalLock() {
    static std::mutex lock;
    return lock;
}

constexpr std::size_t kMaxJournalBytes = 4U << 20;

std::string_view kindText(Entry::Kind kind) { return kind == Entry::Kind::photoSwap ? "photoSwap" : "videoCommit"; }

std::vector<Entry> readUnlocked(const fs::path& journal) {
    std::vector<Entry> out;
    auto text = AtomicFile::read(journal, kMaxJournalBytes);
    if (!text) return out;
    const auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (!doc.is_array()) return out;
    for (const auto& j : doc) {
        if (!j.is_object()) continue;
        Entry e;
        const auto text = [&j](const char* key) {
            const auto it = j.find(key);
            return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        const auto number = [&j](const char* key) {
            const auto it = j.find(key);
            return it != j.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : std::uint64_t{0};
        };
        e.kind = text("kind") == "photoSwap" ? Entry::Kind::photoSwap : Entry::Kind::videoCommit;
        e.id = text("id");
        e.original = text("original");
        e.backup = text("backup");
        e.destination = text("destination");
        e.output = text("output");
        e.inode = number("inode");
        e.device = number("device");
        if (e.id.empty() || e.original.empty() || e.backup.empty()) continue;
        out.push_back(std::move(e));
    }
    return out;
}

std::expected<void, Error> writeUnlocked(const fs::path& journal, const std::vector<Entry>& entries) {
    if (entries.empty()) {
        std::error_code ec;
        fs::remove(journal, ec);
        return {};
    }
    auto doc = nlohmann::json::array();
    for (const auto& e : entries) {
        doc.push_back({{"kind", kindText(e.kind)},
                       {"id", e.id},
                       {"original", e.original.string()},
                       {"backup", e.backup.string()},
                       {"destination", e.destination.string()},
                       {"output", e.output.string()},
                       {"inode", e.inode},
                       {"device", e.device}});
    }
    return AtomicFile::write(journal, doc.dump(), {.privateMode = true, .createParents = true});
}

struct Identity {
    bool exists = false;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
};

Identity identity(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return {};
    return {true, static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_dev)};
}

bool isOriginal(const Identity& id, const Entry& e) {
    return id.exists && id.inode == e.inode && id.device == e.device;
}

// Frees the original's name from the copy that took it: back to the copy's
// own name, else to a fresh temporary name beside it.
bool moveAside(const fs::path& from, const fs::path& preferred) {
    if (!preferred.empty() && SafeMove::moveNoReplace(from, preferred)) return true;
    return SafeMove::moveNoReplace(from, from.parent_path() / ScratchSpace::tempName()).has_value();
}

enum class Step { done, nothing, failed };

Step undoVideoCommit(const Entry& e) {
    if (!isOriginal(identity(e.backup), e)) return Step::nothing;
    const Identity atDestination = identity(e.destination);
    if (!e.destination.empty() && atDestination.exists && !isOriginal(atDestination, e) &&
        !moveAside(e.destination, e.output)) {
        return Step::failed;
    }
    return SafeMove::moveNoReplace(e.backup, e.original) ? Step::done : Step::failed;
}

Recovered::Result undoPhotoSwap(const Entry& e, Step& step) {
    step = Step::nothing;
    if (!isOriginal(identity(e.backup), e)) return Recovered::Result::restored;
    const Identity atOriginal = identity(e.original);
    if (!atOriginal.exists) {
        step = SafeMove::moveNoReplace(e.backup, e.original) ? Step::done : Step::failed;
        return Recovered::Result::restored;
    }
    if (Trash::moveToTrashRestoringTo(e.backup, e.original)) {
        step = Step::done;
        return Recovered::Result::trashed;
    }
    step = SafeMove::exchange(e.backup, e.original) ? Step::done : Step::failed;
    return Recovered::Result::restored;
}

}  // namespace

Entry makeEntry(Entry::Kind kind, const fs::path& original, const VideoFileSnapshot& snapshot, const fs::path& backup,
                const fs::path& destination, const fs::path& output) {
    return Entry{kind, Uuid::random().text(), original, backup, destination, output, snapshot.inode, snapshot.device};
}

fs::path defaultPath() { return Environment::fromMachine().dataHome / "Tessary" / "pending-replacements.json"; }

std::expected<void, Error> add(const fs::path& journal, const Entry& entry) {
    const std::lock_guard guard(journalLock());
    auto all = readUnlocked(journal);
    all.push_back(entry);
    return writeUnlocked(journal, all);
}

void remove(const fs::path& journal, const std::string& id) {
    const std::lock_guard guard(journalLock());
    auto all = readUnlocked(journal);
    std::erase_if(all, [&id](const Entry& e) { return e.id == id; });
    (void)writeUnlocked(journal, all);
}

std::vector<Entry> entries(const fs::path& journal) {
    const std::lock_guard guard(journalLock());
    return readUnlocked(journal);
}

std::vector<Recovered> recover(const fs::path& journal) {
    const std::lock_guard guard(journalLock());
    std::vector<Recovered> found;
    std::vector<Entry> kept;
    for (const auto& e : readUnlocked(journal)) {
        Step step = Step::nothing;
        Recovered::Result result = Recovered::Result::restored;
        if (e.kind == Entry::Kind::photoSwap) {
            result = undoPhotoSwap(e, step);
        } else {
            step = undoVideoCommit(e);
        }
        if (step == Step::nothing) continue;
        if (step == Step::failed) {
            result = Recovered::Result::retained;
            kept.push_back(e);
        } else if (e.kind == Entry::Kind::photoSwap) {
            std::error_code ec;
            fs::remove(e.backup.parent_path(), ec);  // the swap's own scratch folder, empty by now
        }
        found.push_back({e.original, e.backup, result});
    }
    (void)writeUnlocked(journal, kept);
    return found;
}

}  // namespace tessary::FolderReplacementJournal

#include "core/media/ScratchSpace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "core/clean/FileCleaner.h"
#include "core/support/Environment.h"
#include "core/support/Json.h"
#include "core/support/Uuid.h"
#include "platform/Paths.h"
#include "platform/UniqueFd.h"

namespace tessary::ScratchSpace {
namespace fs = std::filesystem;
namespace {

std::optional<Clock::time_point> modifiedAt(const fs::path& path, struct stat& st) {
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    const auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(since));
}

// The entry's own modification time, or for a real folder the latest of it
// and its direct children's. Grandchildren are not looked at.
std::optional<Clock::time_point> lastActivity(const fs::path& entry) {
    struct stat st {};
    auto latest = modifiedAt(entry, st);
    if (!latest || !S_ISDIR(st.st_mode)) return latest;
    std::error_code ec;
    for (fs::directory_iterator it(entry, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat child {};
        if (auto when = modifiedAt(it->path(), child)) latest = std::max(*latest, *when);
    }
    return latest;
}

// The text of the journal and of the damaged copies kept aside beside it
// ("<stem>-damaged-..."), each read up to a bound: names are looked up in it
// as they stand, so a journal that no longer parses protects its names too.
// A journal cut short may have lost the very names it protected, so while
// it or a copy kept aside is damaged the purge cannot trust the text alone.
constexpr std::size_t kMaxJournalBytes = 4U << 20;

struct JournalNotes {
    std::string text;
    bool damaged = false;
};

JournalNotes journalNotes(const fs::path& journal) {
    JournalNotes notes;
    // Gives the text of `file`; none when there is no such file.
    const auto read = [](const fs::path& file) -> std::optional<std::string> {
        UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd && errno == ENOENT) return std::nullopt;
        struct stat st {};
        // Something that cannot be read may hold anything.
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string(1, '\0');
        std::string text(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kMaxJournalBytes), '\0');
        const ssize_t n = ::pread(fd.get(), text.data(), text.size(), 0);
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (static_cast<std::size_t>(st.st_size) > text.size()) text.push_back('\0');
        return text;
    };
    if (auto text = read(journal)) {
        // The journal is a list of entries; anything else was damaged.
        const auto doc = Json::parseText(*text);
        notes.damaged = !doc || !doc->is_array();
        notes.text.append(*text).push_back('\n');
    }
    const std::string damaged = journal.stem().string() + "-damaged-";
    std::error_code ec;
    for (fs::directory_iterator it(journal.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with(damaged)) continue;
        notes.damaged = true;
        if (auto text = read(it->path())) notes.text.append(*text).push_back('\n');
    }
    return notes;
}

// True for a real folder with at least one entry in it.
bool holdsAnything(const fs::path& entry) {
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    std::error_code ec;
    const fs::directory_iterator it(entry, ec);
    // A folder that cannot be listed may hold anything.
    return ec || it != fs::directory_iterator();
}

std::int64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (a != 0 && b > max / a) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(a * b);
}

}  // namespace

std::string tempName() { return std::string(prefix) + Uuid::random().text(); }

bool isTempName(std::string_view name) {
    if (name.starts_with(prefix)) return true;
    return std::ranges::any_of(toolPrefixes, [name](std::string_view p) { return name.starts_with(p); });
}

fs::path directory(const fs::path& source) {
    std::error_code ec;
    fs::path fallback = fs::temp_directory_path(ec);
    return directory(source, ec ? fs::path("/tmp") : fallback);
}

fs::path directory(const fs::path& source, const fs::path& fallback) {
    const fs::path parent = source.parent_path();
    if (!parent.empty() && ::access(parent.c_str(), W_OK) == 0) return parent;
    return fallback;
}

std::optional<std::int64_t> availableBytes(const fs::path& path) {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
    // Blocks kept for the superuser are not usable by the tools, so the
    // space available to unprivileged writers is the one figure Linux gives.
    return resolveAvailable(saturatingProduct(vfs.f_bavail, vfs.f_frsize), std::nullopt);
}

std::optional<std::int64_t> resolveAvailable(std::optional<std::int64_t> important, std::optional<std::int64_t> plain) {
    if (!important && !plain) return std::nullopt;
    std::int64_t best = 0;
    if (important) best = std::max(best, *important);
    if (plain) best = std::max(best, *plain);
    return best;
}

std::int64_t requiredBytes(std::int64_t size) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    if (size > (max - requiredOverhead) / 2) return max;
    return 2 * size + requiredOverhead;
}

bool hasRoom(std::int64_t size, const fs::path& folder) {
    const auto available = availableBytes(folder);
    return !available || *available >= requiredBytes(size);
}

bool canReserve(std::optional<std::int64_t> available, std::int64_t alreadyReserved, std::int64_t required) {
    if (!available) return true;
    return *available >= alreadyReserved && *available - alreadyReserved >= required;
}

std::string volumeKey(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        return "dev:" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    }
    return Paths::standardize(path.string());
}

fs::path journalPath(const fs::path& dataHome) { return dataHome / "Tessary" / "pending-replacements.json"; }

fs::path defaultJournalPath() { return journalPath(Environment::fromMachine().dataHome); }

std::size_t purgeStale(const fs::path& folder, std::chrono::seconds olderThan, Clock::time_point now,
                       const std::optional<fs::path>& journal) {
    std::size_t removed = 0;
    std::optional<JournalNotes> noted;
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec && names.empty()) return 0;
    for (const std::string& name : names) {
        if (!isTempName(name)) continue;
        const fs::path entry = folder / name;
        const auto last = lastActivity(entry);
        if (!last || now - *last <= olderThan) continue;
        if (!noted) noted = journalNotes(journal.value_or(defaultJournalPath()));
        if (noted->text.find(name) != std::string::npos) continue;
        // An original a damaged journal named may wait in any scratch
        // folder; recovery and the user decide about those.
        if (noted->damaged && holdsAnything(entry)) continue;
        // A file some check still reads can be hours old; its reader holds a
        // shared lock, and the exclusive one taken here is kept until the
        // name is gone so that no reader starts in between.
        UniqueFd held(::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (held && ::flock(held.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // removeEntry never follows links, at the entry or below it.
        if (FileCleaner::removeEntry(entry)) ++removed;
    }
    return removed;
}

UniqueFd holdInUse(const fs::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd && ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) fd.reset();
    return fd;
}

}  // namespace tessary::ScratchSpace

/*
 * Reads the cask zap table from JSON, keeps one copy for the whole process and answers which
 * leftover paths belong to an app. A lookup takes the shared list from entries(), which reads the
 * file on first use, and searches it by name and then by bundle identifier. The list itself is
 * never changed once published: replaceEntries swaps the pointer under the lock, so a caller still
 * holding the earlier list can go on reading it.
 */
#include "core/apps/CaskZapStore.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "core/apps/AppText.h"
#include "core/support/Environment.h"
#include "core/support/Json.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace tessary {
namespace {

constexpr std::size_t kMaxTableBytes = 64u << 20;

}  // namespace

Json::Value toJson(const CaskPathRule& r) {
    Json::Value j = Json::Value::object();
    Json::put(j, "path", r.path);
    Json::put(j, "action", r.action);
    Json::put(j, "section", r.section);
    return j;
}

void fromJson(const Json::Value& j, CaskPathRule& r) {
    Json::req(j, "path", r.path);
    Json::req(j, "action", r.action);
    Json::req(j, "section", r.section);
}

Json::Value toJson(const CaskZapEntry& e) {
    Json::Value j = Json::Value::object();
    Json::put(j, "token", e.token);
    Json::put(j, "names", e.names);
    Json::put(j, "quitIDs", e.quitIDs);
    Json::put(j, "rules", e.rules);
    Json::putOpt(j, "sourceURL", e.sourceURL);
    Json::putOpt(j, "sourceVersion", e.sourceVersion);
    return j;
}

// The keys must stay the same as those toJson writes, and the source fields are read as optional
// because an entry made by withPaths has none.
void fromJson(const Json::Value& j, CaskZapEntry& e) {
    Json::req(j, "token", e.token);
    Json::req(j, "names", e.names);
    Json::req(j, "quitIDs", e.quitIDs);
    Json::req(j, "rules", e.rules);
    Json::opt(j, "sourceURL", e.sourceURL);
    Json::opt(j, "sourceVersion", e.sourceVersion);
}

Json::Value CaskZapStore::toJson(const Snapshot& s) {
    Json::Value j = Json::Value::object();
    Json::put(j, "schemaVersion", s.schemaVersion);
    Json::put(j, "entries", s.entries);
    return j;
}

void CaskZapStore::fromJson(const Json::Value& j, Snapshot& s) {
    Json::req(j, "schemaVersion", s.schemaVersion);
    Json::req(j, "entries", s.entries);
}

namespace {

// The lock guards both other fields. The pointer starts at an empty list rather than null, so
// whoever gets it can dereference it without a check.
struct Table {
    std::mutex lock;
    bool loaded = false;
    std::shared_ptr<const std::vector<CaskZapEntry>> entries = std::make_shared<std::vector<CaskZapEntry>>();
};

Table& table() {
    // Built on the first call, which C++ makes safe between threads, so use during static
    // initialization does not depend on the order of source files.
    static Table t;
    return t;
}

}  // namespace

std::string_view CaskPathRule::rawValue(Action action) { return Json::enumText(action); }

std::optional<CaskPathRule::Action> CaskPathRule::actionFromRaw(std::string_view raw) {
    return Json::enumFromText<Action>(raw);
}

CaskZapEntry CaskZapEntry::withPaths(std::string token, std::vector<std::string> names,
                                     std::vector<std::string> quitIDs, const std::vector<std::string>& paths) {
    CaskZapEntry e;
    e.token = std::move(token);
    e.names = std::move(names);
    e.quitIDs = std::move(quitIDs);
    for (const auto& p : paths) e.rules.push_back(CaskPathRule{p, CaskPathRule::Action::trash, "zap"});
    return e;
}

std::vector<std::string> CaskZapEntry::paths() const {
    std::vector<std::string> out;
    for (const auto& r : rules) {
        if (r.action != CaskPathRule::Action::rmdir) out.push_back(r.path);
    }
    // std::unique drops only neighbouring equals, so the sort must come first: b, a, b becomes a,
    // b, b and then a, b.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::expected<CaskZapStore::Snapshot, Error> CaskZapStore::decode(std::string_view json) {
    auto d = Json::parse<Snapshot>(json);
    if (!d) return std::unexpected(Error::other("cask zap table: " + d.error().message));
    return std::move(*d);
}

std::vector<CaskZapEntry> CaskZapStore::load(const std::filesystem::path& file) {
    auto text = AtomicFile::read(file, kMaxTableBytes);
    if (!text) return {};
    auto snapshot = decode(*text);
    // The version is checked after decoding, so a table of another version gives an empty list
    // whether or not its layout still decodes.
    if (!snapshot || snapshot->schemaVersion != kSchemaVersion) return {};
    return std::move(snapshot->entries);
}

std::shared_ptr<const std::vector<CaskZapEntry>> CaskZapStore::entries() {
    Table& t = table();
    std::lock_guard guard(t.lock);
    if (!t.loaded) {
        // Set whatever the read brings: a missing or bad file leaves an empty list that is kept,
        // not tried again on each call. The lock is held during the read, so a second thread waits
        // for the result instead of loading the file too.
        t.loaded = true;
        t.entries = std::make_shared<const std::vector<CaskZapEntry>>(
            load(Environment::fromMachine().resources / "CaskZap.json"));
    }
    return t.entries;
}

void CaskZapStore::replaceEntries(std::vector<CaskZapEntry> entries) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    // Without this the next entries() call would load the file over the replacement.
    t.loaded = true;
    t.entries = std::make_shared<const std::vector<CaskZapEntry>>(std::move(entries));
}

std::vector<std::string> CaskZapStore::paths(const std::vector<CaskZapEntry>& entries, std::string_view appName,
                                             std::optional<std::string_view> bundleID) {
    const std::string n = AppText::lower(appName);
    for (const auto& e : entries) {
        // The token is compared as stored, so it matches only if it is already in lower case. "Foo
        // App" folds to "foo app", which is not the token "foo-app"; such an app has to be found
        // through the names. The first matching entry ends the search even if it has no paths to
        // give.
        if (e.token == n) return e.paths();
        if (std::any_of(e.names.begin(), e.names.end(), [&](const auto& name) { return AppText::lower(name) == n; })) {
            return e.paths();
        }
    }
    if (!bundleID) return {};
    const std::string id = AppText::lower(*bundleID);
    const CaskZapEntry* found = nullptr;
    for (const auto& e : entries) {
        if (std::any_of(e.quitIDs.begin(), e.quitIDs.end(), [&](const auto& q) { return AppText::lower(q) == id; })) {
            // A second entry with the same identifier makes the answer ambiguous, and no paths are
            // better than those of another app. An identifier listed twice within one entry still
            // counts once, since any_of tests the entry as a whole.
            if (found != nullptr) return {};
            found = &e;
        }
    }
    return found != nullptr ? found->paths() : std::vector<std::string>{};
}

std::vector<std::string> CaskZapStore::paths(std::string_view appName, std::optional<std::string_view> bundleID) {
    // The temporary shared pointer lives until the call returns, so the list stays valid during
    // the search even if another thread replaces it.
    return paths(*entries(), appName, bundleID);
}

bool CaskZapStore::isSharedParent(const std::filesystem::path& path, const std::filesystem::path& home) {
    const std::string p = Paths::standardize(path.string());
    const std::string lib = Paths::standardize(Paths::join(home.string(), "Library"));
    // The slash at the end leaves out the Group Containers folder itself and matches only what
    // lies inside.
    if (p.starts_with(lib + "/Group Containers/")) return true;
    static constexpr std::array<std::string_view, 4> parents = {"Application Support", "Caches", "Logs", "Preferences"};
    static constexpr std::array<std::string_view, 4> vendors = {"adobe", "google", "microsoft", "jetbrains"};
    for (std::string_view parent : parents) {
        const std::string prefix = lib + "/" + std::string(parent) + "/";
        if (!p.starts_with(prefix)) continue;
        // Everything after the parent is compared as one piece, so only the vendor folder itself
        // matches: Library/Caches/Google gives "google" and is shared, while
        // Library/Caches/Google/Chrome gives "google/chrome" and is not. The parents must match in
        // letter case; only this rest is folded.
        const std::string rest = AppText::lower(std::string_view(p).substr(prefix.size()));
        if (std::find(vendors.begin(), vendors.end(), rest) != vendors.end()) return true;
    }
    return false;
}

}  // namespace tessary

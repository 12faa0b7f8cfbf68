// The leftover sources beyond plain name matching: rule-pack specials and
// chat data, containers, zap paths, admin targets, launch items, packages,
// vendor uninstallers and Unity Hub data.

#include <sys/stat.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/apps/AppText.h"
#include "core/apps/PlistFile.h"
#include "core/apps/UninstallScanner.h"
#include "core/apps/UninstallScannerSupport.h"
#include "core/rules/IMRuleEvaluator.h"
#include "core/rules/RegexCache.h"
#include "core/support/Json.h"
#include "platform/FileFlags.h"
#include "platform/FileWalker.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "platform/RegularFile.h"

namespace tessary {

namespace fs = std::filesystem;
using namespace UninstallScannerSupport;
using namespace UninstallScanner;

namespace {

// Standardized once here because the callers compare it by prefix and with isAtOrBelow, and they
// append "/Library/..." to it directly. Any other spelling of the home folder would make those
// comparisons fail.
std::string homePath(const Environment& env) { return Paths::standardize(env.home.native()); }

// A Mac path written in a rule, a plist or a tool's output, as a path on this
// machine: "~/" below the home folder, other absolute paths below the system
// root. Nothing when the result leaves the home folder or the root.
std::optional<std::string> localPath(std::string_view written, const Environment& env) {
    // The check against the home folder or the root comes after standardizing, so it judges the
    // path that is returned and not its written form. With home /home/u, "~/Library/Caches"
    // becomes /home/u/Library/Caches. A lone "~", a relative path and an empty string start with
    // neither "~/" nor "/" and give nothing.
    const std::string home = homePath(env);
    if (written.starts_with("~/")) {
        std::string p = Paths::standardize(Paths::join(home, written.substr(2)));
        if (!Paths::isAtOrBelow(p, home)) return std::nullopt;
        return p;
    }
    if (!written.starts_with("/")) return std::nullopt;
    const std::string root = Paths::standardize(env.systemRoot.native());
    // The written path is standardized on its own before it is put below the root, and the joined
    // path once more so that it has the same form as root in the comparison below.
    std::string p = Paths::standardize(env.underRoot(Paths::standardize(written)).native());
    if (!Paths::isAtOrBelow(p, root)) return std::nullopt;
    return p;
}

// A program path of a launch item as a local path: taken as written when it
// exists or lies in the home folder, else looked for below the system root.
std::string localProgramPath(const std::string& program, const Environment& env) {
    // A relative program, such as a bare command name, comes back unchanged because there is no
    // folder to resolve it against. For absolute paths the order matters: a path that already
    // exists here must not be moved below the system root a second time. When localPath refuses
    // the path, the standardized original is returned, so the caller gets a string in every case.
    const std::string p = Paths::standardize(program);
    if (p.empty() || p.front() != '/') return p;
    if (Paths::isAtOrBelow(p, homePath(env)) || UninstallScannerSupport::exists(p)) return p;
    if (auto local = localPath(p, env)) return *local;
    return p;
}

// Walks the node depth first and appends each string value it meets, at any nesting level.
// Dictionary keys are not collected, and numbers, dates, booleans and data are passed over. A null
// node adds nothing. attributedContainers uses this so that it need not know the layout of the
// sandbox parameters.
void collectStrings(plist_t node, std::vector<std::string>& out) {
    if (node == nullptr) return;
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            uint64_t len = 0;
            // The pointer belongs to the node, so the text is copied, with its length, before
            // anything can free the plist.
            const char* text = plist_get_string_ptr(node, &len);
            if (text != nullptr) out.emplace_back(text, static_cast<std::size_t>(len));
            break;
        }
        case PLIST_ARRAY:
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
                collectStrings(plist_array_get_item(node, i), out);
            break;
        case PLIST_DICT: {
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            // libplist allocates the iterator and each key, and both are freed here. The value
            // still belongs to the dictionary and must not be freed. A null key marks the end of
            // the entries, so it is tested before the value is used.
            while (it != nullptr) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                if (key == nullptr) break;
                std::free(key);
                collectStrings(value, out);
            }
            std::free(it);
            break;
        }
        default:
            break;
    }
}

// All or nothing: one item that is not a string empties the whole result, so ["/bin/sh", 5] gives
// no strings instead of a shortened command line. A null dictionary, a missing key and a value
// that is not an array give an empty list too. A key that may hold a single string must therefore
// be read separately, as systemLaunchResidues does.
std::vector<std::string> stringArray(plist_t dict, const char* key) {
    std::vector<std::string> out;
    plist_t value = dict ? plist_dict_get_item(dict, key) : nullptr;
    if (value == nullptr || plist_get_node_type(value) != PLIST_ARRAY) return out;
    for (uint32_t i = 0; i < plist_array_get_size(value); ++i) {
        plist_t item = plist_array_get_item(value, i);
        if (plist_get_node_type(item) != PLIST_STRING) return {};
        uint64_t len = 0;
        const char* text = plist_get_string_ptr(item, &len);
        out.emplace_back(text ? std::string(text, static_cast<std::size_t>(len)) : std::string());
    }
    return out;
}

bool globMatchesAny(const std::vector<std::string>& globs, std::string_view path) {
    for (const auto& glob : globs) {
        if (RegexCache::matchesGlob(glob, path)) return true;
    }
    return false;
}

// Asks ICU only for the length of the converted text. With no output buffer, well-formed text that
// is not empty ends in U_BUFFER_OVERFLOW_ERROR, which counts as success here, while malformed
// bytes give a different error. The size is narrowed to 32 bits, which holds for the output of
// runPkgutil because that is capped at 16 MiB.
bool validUtf8(std::string_view s) {
    if (s.empty()) return true;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, s.data(), static_cast<int32_t>(s.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

// Blank lines are dropped and one trailing carriage return is cut, so "a\r\n\nb" gives "a" and
// "b". On the last line end is the text size and start becomes one more than that, which is what
// ends the loop.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

}  // namespace

// ---- rule-pack specials and chat data --------------------------------------

namespace {

// Whether a rule names the app: by identifier, identifier prefix or name.
bool ruleApplies(const SpecialUninstallRule& rule, const std::optional<std::string>& bundleKey,
                 const std::set<std::string>& nameKeys) {
    // The caller passes bundleKey in lower case and nameKeys already normalized, so only the
    // rule's side is converted here. A prefix matches at a dot boundary: "com.acme" covers
    // com.acme and com.acme.tool but not com.acmesoft. An app without an identifier can still
    // match by name.
    bool applies = false;
    if (bundleKey) {
        for (const auto& id : rule.bundleIDs) applies = applies || AppText::lower(id) == *bundleKey;
        for (const auto& prefix : rule.bundleIDPrefixes.value_or(std::vector<std::string>{})) {
            const std::string p = AppText::lower(prefix);
            applies = applies || *bundleKey == p || bundleKey->starts_with(p + ".");
        }
    }
    for (const auto& name : rule.appNames) applies = applies || nameKeys.contains(normalizedName(name));
    return applies;
}

// Whether another installed app shares the rule's owner prefixes, asked only
// when one of its paths requires no other owner. The installed identifiers are
// read once, on the first rule that asks.
bool otherOwnerInstalled(const SpecialUninstallRule& rule, const std::vector<SpecialUninstallPathRule>& pathRules,
                         const std::optional<std::string>& bundleKey,
                         const std::optional<std::set<std::string>>& installedBundleIDs,
                         std::optional<std::set<std::string>>& installed, const Environment& env) {
    // Most of the cost lies in listing the installed apps, so rules that never ask about owners
    // leave before that. The installed argument is the caller's cache: it stays empty until the
    // first rule needs it, and later rules reuse it.
    const bool needsOwners = std::any_of(pathRules.begin(), pathRules.end(),
                                         [](const auto& r) { return r.requiresNoOtherOwners.value_or(false); });
    if (!needsOwners || !rule.ownerBundlePrefixes || rule.ownerBundlePrefixes->empty()) return false;
    if (!installed) {
        installed.emplace();
        // A set given by the caller replaces the scan of installed applications. Either way the
        // identifiers are stored in lower case, as the comparisons below expect.
        for (const auto& id : installedBundleIDs ? *installedBundleIDs : installedApplicationBundleIDs(env)) {
            installed->insert(AppText::lower(id));
        }
    }
    bool hasOtherOwner = false;
    for (const auto& id : *installed) {
        // The app being removed must not count as its own other owner. Without a bundle key
        // nothing can be skipped, so every installed identifier under the prefixes counts.
        if (bundleKey && id == *bundleKey) continue;
        for (const auto& prefix : *rule.ownerBundlePrefixes) {
            const std::string p = AppText::lower(prefix);
            hasOtherOwner = hasOtherOwner || id == p || id.starts_with(p + ".");
        }
    }
    return hasOtherOwner;
}

// The paths one path rule finds, less its exclusions and the paths an earlier
// rule produced; a path holding a never-touch descendant or shared with another
// owner is only shown.
void addPathRuleCandidates(const SpecialUninstallRule& rule, const SpecialUninstallPathRule& pathRule,
                           bool hasOtherOwner, const Environment& env, std::set<std::string>& produced,
                           std::vector<SpecialResidueCandidate>& out) {
    const std::string home = homePath(env);
    for (const fs::path& found : expandZapPath(pathRule.path, env)) {
        const std::string p = standardized(found);
        bool excluded = false;
        for (const auto& exclusion : pathRule.excludePaths.value_or(std::vector<std::string>{})) {
            std::string e = exclusion.starts_with("~/") ? home + exclusion.substr(1) : exclusion;
            excluded = excluded || RegexCache::matchesGlob(Paths::standardize(e), p);
        }
        // The order of the two tests matters. An excluded path is not entered in produced, so a
        // later rule may still offer it. A path that passes is claimed by the first rule that
        // finds it, and that rule's role and policy stand.
        if (excluded || !produced.insert(p).second) continue;
        const bool neverTouch =
            containsNeverTouchDescendant(p, pathRule.neverTouch.value_or(std::vector<std::string>{}));
        const bool otherOwner = pathRule.requiresNoOtherOwners.value_or(false) && hasOtherOwner;
        SpecialResidueCandidate c;
        c.url = p;
        c.source = "special-" + rule.id;
        c.role = pathRule.role;
        c.hasOtherOwner = otherOwner;
        // Either reason overrides what the path rule asks for, so even a rule that selects its
        // path by default ends up as never selected and reveal only. The whole folder is held back
        // when just one descendant is protected, because a candidate stands for its entire tree.
        if (neverTouch || otherOwner) {
            c.selectionPolicy = UninstallSelectionPolicy::never;
            c.action = UninstallRuleAction::revealOnly;
        } else {
            c.selectionPolicy = pathRule.selection;
            c.action = pathRule.action;
        }
        out.push_back(std::move(c));
    }
}

// The candidates by their paths in the file manager's order.
std::vector<SpecialResidueCandidate> inFinderOrder(const std::vector<SpecialResidueCandidate>& candidates) {
    // sortFinderOrder works on bare paths, so the paths are sorted alone and each is then matched
    // back to its candidate. The used flags keep two candidates with equal paths from being taken
    // twice. The search is quadratic in the number of candidates.
    std::vector<fs::path> sortedPaths;
    for (const auto& c : candidates) sortedPaths.push_back(c.url);
    sortFinderOrder(sortedPaths);
    std::vector<SpecialResidueCandidate> sorted;
    std::vector<bool> used(candidates.size(), false);
    for (const auto& p : sortedPaths) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (!used[i] && candidates[i].url == p) {
                used[i] = true;
                sorted.push_back(candidates[i]);
                break;
            }
        }
    }
    return sorted;
}

}  // namespace

// Works through the rules in their given order, which decides who wins a shared path: produced
// spans the whole loop, so the first applicable rule keeps it. The lazily filled set of installed
// identifiers spans the loop as well. Sorting happens last and changes only the order of the
// result.
std::vector<SpecialResidueCandidate> UninstallScanner::specialAssociatedResidues(
    const LocalApp& app, const Environment& env, const std::vector<SpecialUninstallRule>& rules,
    const std::optional<std::set<std::string>>& installedBundleIDs) {
    std::optional<std::string> bundleKey;
    if (app.bundleID) bundleKey = AppText::lower(*app.bundleID);
    std::set<std::string> nameKeys;
    // The display name and the bundle's file name may differ, so both can match a rule. Empty keys
    // are left out, since otherwise a rule name that normalizes to nothing would match the app.
    for (const std::string& name : {app.name, Paths::stem(app.url.native())}) {
        if (auto key = normalizedName(name); !key.empty()) nameKeys.insert(key);
    }
    std::optional<std::set<std::string>> installed;
    std::set<std::string> produced;
    std::vector<SpecialResidueCandidate> out;
    for (const SpecialUninstallRule& rule : rules) {
        if (!ruleApplies(rule, bundleKey, nameKeys)) continue;
        const auto pathRules = rule.pathRules();
        const bool hasOtherOwner = otherOwnerInstalled(rule, pathRules, bundleKey, installedBundleIDs, installed, env);
        for (const SpecialUninstallPathRule& pathRule : pathRules) {
            addPathRuleCandidates(rule, pathRule, hasOtherOwner, env, produced, out);
        }
    }
    return inFinderOrder(out);
}

// Finds the chat data of the app and offers it for display only. Each location in a matching rule
// is reduced by literalPrefix, mapped to a local path and, inside a container, widened to the
// container's top folder. An app without a bundle identifier gives an empty result, because these
// rules are matched by identifier alone.
std::vector<SpecialResidueCandidate> UninstallScanner::imNeverTouchAssociatedResidues(
    const LocalApp& app, const Environment& env, const std::vector<IMAppRule>& rules) {
    std::vector<SpecialResidueCandidate> out;
    if (!app.bundleID) return out;
    const std::string id = AppText::lower(*app.bundleID);
    const std::string home = homePath(env);
    std::set<std::string> produced;
    for (const IMAppRule& rule : rules) {
        bool applies = false;
        for (const auto& b : rule.bundleIds.value_or(std::vector<std::string>{}))
            applies = applies || AppText::lower(b) == id;
        if (!applies) continue;
        std::vector<std::string> locations = IMRuleEvaluator::cacheGlobs(rule);
        for (const auto& media : rule.mediaPaths.value_or(std::vector<IMMediaRule>{})) locations.push_back(media.glob);
        for (const auto& file : rule.filePaths.value_or(std::vector<std::string>{})) locations.push_back(file);
        if (rule.root) locations.push_back(*rule.root);
        // The sandbox container is added even when the rule names no path in it. The identifier
        // keeps its original case here, unlike the lowered id used for matching, because it
        // becomes part of a path that may be case sensitive.
        locations.push_back("~/Library/Containers/" + *app.bundleID);

        for (const std::string& location : locations) {
            const auto local = localPath(IMRuleEvaluator::literalPrefix(location), env);
            if (!local) continue;
            std::string p = *local;
            // Widens a path inside a container to the container itself:
            // ~/Library/Containers/com.acme.chat/Data/Documents becomes
            // ~/Library/Containers/com.acme.chat. Protecting just the inner folder would leave the
            // container around it looking like ordinary data. When there is no further slash,
            // substr takes the whole rest and the path stays the same.
            for (const std::string& prefix : {home + "/Library/Containers/", home + "/Library/Group Containers/"}) {
                if (!p.starts_with(prefix)) continue;
                const std::string rest = p.substr(prefix.size());
                const auto slash = rest.find('/');
                const std::string first = rest.substr(0, slash);
                if (!first.empty()) p = prefix + first;
                break;
            }
            p = Paths::standardize(p);
            // Several locations often collapse into the same container, so duplicates are normal
            // here. The insert stands last so that only existing paths outside the
            // privacy-protected folders are recorded.
            if (isInPrivacyProtectedFolder(p, home) || !UninstallScannerSupport::exists(p) ||
                !produced.insert(p).second)
                continue;
            SpecialResidueCandidate c;
            c.url = p;
            c.source = "never-touch-im-" + rule.app;
            c.role = UninstallDataRole::chatData;
            c.selectionPolicy = UninstallSelectionPolicy::never;
            c.action = UninstallRuleAction::revealOnly;
            out.push_back(std::move(c));
        }
    }
    return out;
}

bool UninstallScanner::containsNeverTouchDescendant(const fs::path& url, const std::vector<std::string>& globs) {
    // Tests the item itself, then what lies below it, and stops at the first match. Without globs
    // the answer is known at once and the tree is not walked, which matters because this runs for
    // each path that a rule produces.
    if (globs.empty()) return false;
    const std::string p = standardized(url);
    if (globMatchesAny(globs, p)) return true;
    if (!isDirectory(p)) return false;
    bool hit = false;
    (void)FileWalker::walk(p, [&](const FileWalker::Entry& e) {
        // Depth 0 is the folder that was tested before the walk. A package below it is compared by
        // its own path and then not entered.
        if (e.depth == 0) return FileWalker::WalkAction::proceed;
        if (globMatchesAny(globs, Paths::standardize(e.path))) {
            hit = true;
            return FileWalker::WalkAction::stop;
        }
        return e.isPackage ? FileWalker::WalkAction::skipDescendants : FileWalker::WalkAction::proceed;
    });
    return hit;
}

std::optional<UninstallDataRole> UninstallScanner::managedCloudDataRole(std::string_view path, std::string_view home) {
    const std::string h(home);
    if (isPath(path, h + "/Library/CloudStorage")) return UninstallDataRole::syncRoot;
    if (isPath(path, h + "/Library/Application Support/FileProvider")) return UninstallDataRole::fileProvider;
    return std::nullopt;
}

std::optional<UninstallDataRole> UninstallScanner::virtualMachineDataRole(const fs::path& url) {
    // Decided by the extension alone, without looking at the disk. Case is ignored, so
    // "Windows.PVM" counts as a virtual machine and "disk.qcow2" as a virtual disk. Machine
    // bundles are tested before the single disk and state files that may lie inside them.
    const std::string ext = AppText::lower(Paths::extension(url.native()));
    for (std::string_view e : {"pvm", "vmwarevm", "utm"}) {
        if (ext == e) return UninstallDataRole::virtualMachine;
    }
    for (std::string_view e :
         {"hdd", "hds", "vmdk", "nvram", "vmem", "vmsn", "vmsd", "qcow", "qcow2", "raw", "vdi", "vhd", "vhdx", "img"}) {
        if (ext == e) return UninstallDataRole::virtualDisk;
    }
    return std::nullopt;
}

// ---- containers, zap paths, admin targets ----------------------------------

std::vector<fs::path> UninstallScanner::attributedContainers(const fs::path& folder, std::string_view appBundlePath,
                                                             const Environment& env) {
    // Attributes a container by the paths recorded in its metadata and not by its folder name, so
    // it also finds containers whose names say nothing about the app. A child without a readable
    // Container.plist, or without the validation entries, is skipped.
    std::vector<fs::path> out;
    const std::string bundle = Paths::standardize(appBundlePath);
    // The metadata names the bundle as the Mac sees it: below the system root.
    const std::string macBundle = rootRelative(bundle, env);
    for (const fs::path& child : children(folder)) {
        auto dict = PlistFile::readDictionary(child / "Container.plist");
        if (!dict) continue;
        plist_t info = plist_dict_get_item(dict.get(), "SandboxProfileDataValidationInfo");
        if (info == nullptr || plist_get_node_type(info) != PLIST_DICT) continue;
        plist_t params = plist_dict_get_item(info, "SandboxProfileDataValidationParametersKey");
        if (params == nullptr) continue;
        std::vector<std::string> strings;
        // One string at or below the bundle is enough. With the system root at /mnt/mac and the
        // app at /mnt/mac/Applications/Foo.app, the metadata may say
        // /Applications/Foo.app/Contents/MacOS/Foo, which only macBundle matches. Strings that are
        // not paths simply fail both comparisons.
        collectStrings(params, strings);
        const bool names = std::any_of(strings.begin(), strings.end(), [&](const std::string& s) {
            const std::string p = Paths::standardize(s);
            return Paths::isAtOrBelow(p, bundle) || Paths::isAtOrBelow(p, macBundle);
        });
        if (names) out.push_back(child);
    }
    return out;
}

std::vector<fs::path> UninstallScanner::expandZapPath(std::string_view pattern, const Environment& env) {
    std::vector<fs::path> out;
    // The privacy check runs on the local path before any test for existence, so a protected
    // folder named by a rule is not even probed. Without a star the pattern is a plain path, and
    // the result is that path or nothing.
    const auto local = localPath(pattern, env);
    if (!local) return out;
    const std::string home = homePath(env);
    if (isInPrivacyProtectedFolder(*local, home)) return out;
    if (local->find('*') == std::string::npos) {
        if (exists(*local)) out.emplace_back(*local);
        return out;
    }
    const std::string glob = *local;
    std::string base = glob;
    while (base.find('*') != std::string::npos) base = Paths::parent(base);
    if (!UninstallScannerSupport::exists(base) || !isDirectory(base)) return out;
    const std::string rest = glob.substr(base == "/" ? 1 : base.size());
    int limit = 0;
    for (const auto& part : fs::path(rest)) {
        if (!part.empty() && part != "/") ++limit;
    }
    FileWalker::Options options;
    if (rest.find("**") == std::string::npos) options.maxDepth = limit;
    (void)FileWalker::walk(
        base,
        [&](const FileWalker::Entry& e) {
            if (e.depth == 0) return FileWalker::WalkAction::proceed;
            const std::string p = Paths::standardize(e.path);
            // Protected folders are pruned before matching, so neither they nor anything inside
            // them can be returned. A match is not entered either: it stands for its whole tree,
            // and its contents would otherwise be listed again beside it.
            if (isInPrivacyProtectedFolder(p, home)) return FileWalker::WalkAction::skipDescendants;
            if (RegexCache::matchesGlob(glob, p)) {
                out.emplace_back(std::string(e.path));
                return FileWalker::WalkAction::skipDescendants;
            }
            return e.isPackage ? FileWalker::WalkAction::skipDescendants : FileWalker::WalkAction::proceed;
        },
        {}, options);
    return out;
}

UninstallScanner::AdminRoots UninstallScanner::systemAdminRoots(const Environment& env) {
    return AdminRoots{env.underRoot("/Applications")};
}

// Device and inode numbers as text, for example "2049:131". They come from lstat, so a symbolic
// link is identified as itself and not as its target. adminTarget records the pair for both the
// bundle and its parent folder.
std::optional<std::string> UninstallScanner::identity(const fs::path& path) {
    const auto st = lstatOf(path);
    if (!st) return std::nullopt;
    return std::to_string(static_cast<unsigned long long>(st->st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st->st_ino));
}

bool UninstallScanner::isSafeIdentifier(std::string_view text) {
    // The ranges are spelled out so that the result does not depend on the locale. Slashes,
    // spaces, control characters and all bytes of non-ASCII letters fail, and so does text longer
    // than 255 bytes.
    if (text.empty() || text.size() > 255) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

bool UninstallScanner::isAdminBundlePath(std::string_view path, std::string_view applications) {
    // The character after the prefix must be a slash; otherwise /Applications2/Foo.app would pass
    // for something inside /Applications.
    if (applications.empty() || !path.starts_with(applications) || path.size() <= applications.size() ||
        path[applications.size()] != '/') {
        return false;
    }
    std::vector<std::string_view> components;
    // Splits at slashes and drops empty components, so a doubled or trailing slash adds nothing to
    // the count made below.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    const auto isApp = [](std::string_view c) { return AppText::lower(c).ends_with(".app"); };
    // Exactly one component may end in ".app", and it must be the last.
    // /Applications/Tools/Foo.app passes, while /Applications/Foo.app/Contents/Helper.app has two
    // and fails, so a bundle nested in another is refused. The length of at least 5 rules out a
    // component that is just ".app".
    return !components.empty() && std::ranges::count_if(components, isApp) == 1 && isApp(components.back()) &&
           components.back().size() >= 5;
}

// Each check that fails gives nothing, so a returned target has met all of them. The cheap tests
// on the path and the identifier come before those that touch the disk. The flags argument, when
// set, replaces the real reading of the inode flags.
std::optional<AdminBundleTarget> UninstallScanner::adminTarget(const LocalApp& app, const AdminRoots& roots,
                                                               std::string_view ownBundleID, const FlagReader& flags) {
    const std::string path = app.url.native();
    const std::string applications = Paths::standardize(roots.applications.native());
    if (!path.starts_with(applications + "/")) return std::nullopt;
    if (!app.bundleID) return std::nullopt;
    const std::string parent = Paths::parent(path);
    if (!isPhysicalPath(parent)) return std::nullopt;
    const auto st = lstatOf(path);
    if (!st) return std::nullopt;
    // Linux keeps immutable and append-only in inode flags that lstat does not
    // show: a bundle carrying one cannot be moved even by the privileged step.
    const auto bundleFlags = flags ? flags(path) : FileFlags::read(path);
    // Flags that cannot be read refuse the bundle just as blocking flags do, since nothing could
    // then be said about whether it can be moved.
    if (!bundleFlags || FileFlags::blocksRemoval(*bundleFlags)) return std::nullopt;
    auto parentIdentity = identity(parent);
    auto bundleIdentity = identity(path);
    if (!parentIdentity || !bundleIdentity) return std::nullopt;
    // The checks of the privileged step: a sane path where it may remove a
    // bundle, and an identifier that is safe, not Apple's and not ours.
    const bool sane = path == Paths::standardize(path) && std::none_of(path.begin(), path.end(), [](char c) {
                          return static_cast<unsigned char>(c) < 0x20;
                      });
    // Both identifier comparisons ignore case, so a spelling such as "Com.Apple.Notes" is refused
    // too. The target itself keeps the identifier as the app wrote it.
    const std::string lowerID = AppText::lower(*app.bundleID);
    if (!sane || !isAdminBundlePath(path, applications) || !isSafeIdentifier(*app.bundleID) ||
        lowerID == AppText::lower(ownBundleID) || lowerID.starts_with("com.apple.")) {
        return std::nullopt;
    }
    return AdminBundleTarget{path, *app.bundleID, *parentIdentity, *bundleIdentity};
}

bool UninstallScanner::userCanRemoveBundle(const fs::path& bundle) {
    // Removing an entry needs write and search permission on the folder that holds it. The parent
    // is therefore tested for the bundle itself, and the bundle and each folder in it for their
    // contents. The modes of ordinary files play no part and are not tested.
    if (::access(fs::path(Paths::parent(bundle.native())).c_str(), W_OK | X_OK) != 0) return false;
    if (::access(bundle.c_str(), W_OK | X_OK) != 0) return false;
    bool ok = true;
    auto walked = FileWalker::walk(
        bundle.native(),
        [&](const FileWalker::Entry& e) {
            if (e.depth > 0 && e.isDirectory() && ::access(std::string(e.path).c_str(), W_OK | X_OK) != 0) {
                ok = false;
                return FileWalker::WalkAction::stop;
            }
            return FileWalker::WalkAction::proceed;
        },
        [&](const Error&) {
            // A part of the bundle that cannot be read counts as not removable, so true means that
            // the whole tree was walked without an error.
            ok = false;
            return FileWalker::WalkAction::stop;
        });
    return walked.has_value() && ok;
}

bool UninstallScanner::caskPathRequiresReview(const fs::path& path, const fs::path& home) {
    const std::string p = standardized(path);
    const std::string library = Paths::standardize((home / "Library").native());
    const std::string cache = Paths::standardize((home / ".cache").native());
    // False only for paths inside ~/Library and for ~/.cache with its contents. The trailing slash
    // keeps ~/Library itself on the other side: that folder, a dot folder such as ~/.acme and
    // everything outside the home folder return true.
    if (p.starts_with(library + "/") || Paths::isAtOrBelow(p, cache)) return false;
    return true;
}

// ---- launch items, login items, packages -----------------------------------

std::vector<SystemLaunchCandidate> UninstallScanner::systemLaunchResidues(const LocalApp& app,
                                                                          const AppCredentials& credentials,
                                                                          const std::vector<fs::path>& dirs,
                                                                          const std::set<std::string>& installed,
                                                                          const Environment& env) {
    // Three kinds of evidence make a candidate strong: a program that links to the app, a declared
    // owner, or a file name built on the bundle identifier. A plist with none of them is still
    // listed, as weak, when its file name matches the credentials.
    std::vector<SystemLaunchCandidate> out;
    std::optional<std::string> bundleKey;
    if (app.bundleID) bundleKey = AppText::lower(*app.bundleID);
    for (const fs::path& dir : dirs) {
        auto listed = children(dir);
        // The entries of each folder are sorted by their bytes, so the result does not depend on
        // the order in which the folder is listed.
        std::sort(listed.begin(), listed.end(),
                  [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
        for (const fs::path& plistPath : listed) {
            if (Paths::extension(plistPath.native()) != "plist") continue;
            // A plist that cannot be read is not skipped at this point, because its file name
            // alone may still tie it to the app.
            auto dict = PlistFile::readDictionary(plistPath);
            std::vector<std::string> programs;
            if (auto program = PlistFile::string(dict.get(), "Program"))
                programs.push_back(localProgramPath(*program, env));
            // Just the first argument counts, as it is the program being started. agentXrefFiles
            // looks at all arguments instead.
            if (auto args = stringArray(dict.get(), "ProgramArguments"); !args.empty()) {
                programs.push_back(localProgramPath(args.front(), env));
            }
            const bool links = UninstallMatcher::agentProgramLinksToApp(programs, app.url.native(), {});
            // The key may hold a list or a single string. stringArray gives nothing for the single
            // form, so that form is read separately and added.
            std::vector<std::string> owners = stringArray(dict.get(), "AssociatedBundleIdentifiers");
            if (auto single = PlistFile::string(dict.get(), "AssociatedBundleIdentifiers")) owners.push_back(*single);
            const bool declares = bundleKey && std::any_of(owners.begin(), owners.end(), [&](const std::string& o) {
                                      return AppText::lower(o) == *bundleKey;
                                  });
            const std::string stem = AppText::lower(Paths::stem(plistPath.native()));
            bool nameMatch = bundleKey && (stem == *bundleKey || stem.starts_with(*bundleKey + "."));
            if (nameMatch) {
                // A longer installed identifier has the better claim to the file. With
                // com.acme.app being removed and com.acme.app.pro installed,
                // com.acme.app.pro.helper.plist loses its name match. The identifiers in installed
                // must be in lower case, like the stem they are compared with. Links and declared
                // owners are not affected by this.
                for (const auto& other : installed) {
                    if (other == *bundleKey || other.size() <= bundleKey->size()) continue;
                    if (stem == other || stem.starts_with(other + ".")) nameMatch = false;
                }
            }
            bool strong = nameMatch || links || declares;
            if (!strong && !UninstallMatcher::matches(plistPath.filename().native(), credentials)) continue;
            SystemLaunchCandidate c;
            c.url = plistPath;
            // A label that isSafeIdentifier rejects is left out, while the candidate itself is
            // kept. Callers must therefore expect a candidate without a label.
            if (auto label = PlistFile::string(dict.get(), "Label"); label && isSafeIdentifier(*label)) c.label = label;
            c.strong = strong;
            c.source = links ? "system-xref" : "name";
            out.push_back(std::move(c));
        }
    }
    return out;
}

std::vector<fs::path> UninstallScanner::agentXrefFiles(const fs::path& folder, std::string_view appBundlePath,
                                                       const std::vector<std::string>& residuePaths,
                                                       const std::set<std::string>& excluding, const Environment& env) {
    // Finds launch items by what they run, whatever they are called. Files already known to the
    // caller come in through excluding and are standardized here, so that a different spelling of
    // the same path does not list them twice.
    std::set<std::string> skip;
    for (const auto& p : excluding) skip.insert(Paths::standardize(p));
    const std::string home = homePath(env);
    std::vector<fs::path> out;
    for (const fs::path& plistPath : children(folder)) {
        if (Paths::extension(plistPath.native()) != "plist" || skip.contains(standardized(plistPath))) continue;
        auto dict = PlistFile::readDictionary(plistPath);
        if (!dict) continue;
        std::vector<std::string> programs;
        if (auto program = PlistFile::string(dict.get(), "Program")) programs.push_back(*program);
        // All arguments are taken because the app's file may not be the program itself, as when
        // /bin/sh is given a script from inside the bundle.
        for (auto& arg : stringArray(dict.get(), "ProgramArguments")) programs.push_back(std::move(arg));
        std::vector<std::string> kept;
        for (const auto& program : programs) {
            const std::string local = localProgramPath(program, env);
            // Only paths that exist outside the protected folders go on to the matcher. Switches
            // and plain words among the arguments normally drop out here because no such file
            // exists.
            if (isInPrivacyProtectedFolder(Paths::standardize(local), home) || !UninstallScannerSupport::exists(local))
                continue;
            kept.push_back(local);
        }
        if (UninstallMatcher::agentProgramLinksToApp(kept, appBundlePath, residuePaths)) out.push_back(plistPath);
    }
    return out;
}

std::vector<fs::path> UninstallScanner::loginItemHints(const fs::path& appURL) {
    std::vector<fs::path> out;
    for (const fs::path& child : children(appURL / "Contents" / "Library" / "LoginItems")) {
        if (Paths::extension(child.native()) == "app") out.push_back(child);
    }
    return out;
}

std::optional<std::string> UninstallScanner::runPkgutil(const PackageTool& tool,
                                                        const std::vector<std::string>& arguments,
                                                        std::stop_token stop) {
    // Every kind of failure looks the same to the caller: no tool set, a failed or timed out run,
    // a bad exit, too much output or malformed text. Output cut at 16 MiB is refused as a whole,
    // since its last line could be a shortened name, such as com.acme.app left over from
    // com.acme.app.pro.
    if (tool.executable.empty()) return std::nullopt;
    ProcessRunner::Request request;
    request.executable = tool.executable;
    request.arguments = arguments;
    request.timeout = tool.timeout;
    request.killGrace = std::chrono::milliseconds(500);
    request.maxOutputBytes = 16u << 20;
    auto result = ProcessRunner::run(request, stop);
    if (!result || !result->succeeded() || result->outputTruncated) return std::nullopt;
    if (!validUtf8(result->standardOutput)) return std::nullopt;
    // The text is a member of the result and not a local variable, so without the move it would be
    // copied.
    return std::move(result->standardOutput);
}

std::vector<fs::path> UninstallScanner::pkgFiles(const std::optional<std::string>& bundleID, const PackageTool& tool,
                                                 const Environment& env, std::stop_token stop) {
    std::vector<fs::path> out;
    // An empty identifier has to stop here, because the prefix test below would become "." and no
    // longer stand for any app. The tool is then asked for the list of packages and, for each one
    // that matches, for its location and its folders. A package whose query fails is skipped and
    // the others go on.
    if (!bundleID || bundleID->empty()) return out;
    const auto pkgs = runPkgutil(tool, {"--pkgs"}, stop);
    if (!pkgs) return out;
    for (const std::string& pkg : splitLines(*pkgs)) {
        // A stop request ends the loop between packages, and what has been found so far is
        // returned.
        if (stop.stop_requested()) break;
        if (pkg != *bundleID && !pkg.starts_with(*bundleID + ".")) continue;
        const auto info = runPkgutil(tool, {"--pkg-info", pkg}, stop);
        if (!info) continue;
        // A receipt without these lines counts as installed on "/" with an empty location. The
        // numbers 8 and 10 are the lengths of "volume: " and "location: ", so the value begins
        // right after the space. Volume "/" and location "Applications" lead to /Applications,
        // which localPath then places below the system root.
        std::string volume = "/";
        std::string location;
        for (const std::string& line : splitLines(*info)) {
            if (line.starts_with("volume: ")) volume = line.substr(8);
            if (line.starts_with("location: ")) location = line.substr(10);
        }
        const auto files = runPkgutil(tool, {"--only-dirs", "--files", pkg}, stop);
        if (!files) continue;
        // The receipt's folders are tool output: they must stay below the
        // system root and name one plain folder each.
        const auto base = localPath(Paths::join(volume.starts_with("/") ? volume : "/" + volume, location), env);
        if (!base) continue;
        for (const std::string& line : splitLines(*files)) {
            // Keeps only the top folders of the package. "Foo.app" stays and "Foo.app/Contents" is
            // dropped, as it lies inside the first. The names "." and ".." would point at the base
            // or its parent, not at something the package brought.
            if (line.find('/') != std::string::npos || line == "." || line == "..") continue;
            out.emplace_back(Paths::join(*base, line));
        }
    }
    return out;
}

bool UninstallScanner::isSharedSystemFolder(std::string_view rootRelativePath) {
    const std::string p = Paths::standardize(rootRelativePath);
    if (!p.starts_with("/")) return false;
    // Counts the components: /opt/homebrew has 2 and is shared by depth alone. /usr/local/bin has
    // 3 and needs the list, while /usr/local/bin/tool is not shared, because the list is compared
    // with the exact path and does not cover what lies below an entry.
    int depth = 0;
    for (const auto& part : fs::path(p)) {
        if (part != "/" && !part.empty()) ++depth;
    }
    if (depth <= 2) return true;
    // The array size has to follow the list: too small a number does not compile, and too large a
    // one leaves empty entries at the end.
    static constexpr std::array<std::string_view, 24> kShared = {
        "/usr/local/bin",
        "/usr/local/sbin",
        "/usr/local/lib",
        "/usr/local/include",
        "/usr/local/share",
        "/usr/local/etc",
        "/usr/local/opt",
        "/usr/local/var",
        "/usr/local/libexec",
        "/usr/local/Cellar",
        "/usr/local/Caskroom",
        "/usr/local/Frameworks",
        "/Library/Frameworks",
        "/Library/Application Support",
        "/Library/Preferences",
        "/Library/Caches",
        "/Library/Logs",
        "/Library/Extensions",
        "/Library/PrivilegedHelperTools",
        "/Library/Audio",
        "/Library/Internet Plug-Ins",
        "/Library/Fonts",
        "/opt/homebrew/bin",
        "/opt/homebrew/lib",
    };
    return std::find(kShared.begin(), kShared.end(), p) != kShared.end();
}

// ---- vendor uninstallers and Unity Hub -------------------------------------

bool UninstallScanner::isRunnableUninstaller(const fs::path& url) {
    // An app bundle must name its executable and have it as a regular file in Contents/MacOS.
    // Anything else must itself be a regular file that this user may execute. Both tests use
    // lstat, so an executable that is a symbolic link does not count.
    if (AppText::lower(Paths::extension(url.native())) == "app") {
        if (!isDirectory(url)) return false;
        const auto info = bundleInfo(url);
        if (!info.executable) return false;
        const auto st = lstatOf(url / "Contents" / "MacOS" / *info.executable);
        return st && S_ISREG(st->st_mode);
    }
    const auto st = lstatOf(url);
    return st && S_ISREG(st->st_mode) && ::access(url.c_str(), X_OK) == 0;
}

std::vector<fs::path> UninstallScanner::vendorUninstallers(const fs::path& appURL, std::string_view appName,
                                                           const fs::path& utilitiesRoot, const Environment& env) {
    static constexpr std::array<std::string_view, 6> kKeywords = {"uninstall", "uninstaller", "remove",
                                                                  "remover",   "卸载",        "解除安裝"};
    const std::string app = standardized(appURL);
    const std::string folder = Paths::parent(app);
    const std::string utilities = standardized(utilitiesRoot);
    const std::set<std::string> standard = {standardized(env.underRoot("/Applications")),
                                            standardized(env.home / "Applications"), utilities};
    std::vector<std::pair<std::string, bool>> searched;
    // A folder of the vendor's own, such as /Applications/Acme for /Applications/Acme/Foo.app, is
    // taken to belong to the app, so its uninstallers need no name check. The standard folders
    // hold unrelated apps and are not searched this way. The utilities folder is always searched,
    // but with the name check.
    if (!standard.contains(folder)) searched.emplace_back(folder, false);
    searched.emplace_back(utilities, true);

    const std::string bundleStem = Paths::stem(app);
    std::vector<std::string> keys;
    for (const std::string& name : {std::string(appName), bundleStem}) {
        // An empty key would be found inside every name and would let any uninstaller in the
        // utilities folder through.
        if (auto k = normalizedName(name); !k.empty()) keys.push_back(k);
    }
    for (const std::string& name : {std::string(appName), bundleStem}) {
        for (auto& token : nameTokens(name)) keys.push_back(std::move(token));
    }

    std::set<std::string> produced;
    std::vector<fs::path> out;
    for (const auto& [dir, nameCheck] : searched) {
        for (const fs::path& child : children(dir)) {
            const std::string path = standardized(child);
            if (path == app) continue;
            const std::string stem = AppText::lower(Paths::stem(path));
            if (std::none_of(kKeywords.begin(), kKeywords.end(),
                             [&](std::string_view k) { return stem.find(k) != std::string::npos; })) {
                continue;
            }
            if (!isRunnableUninstaller(path)) continue;
            if (nameCheck) {
                const std::string normalized = normalizedName(Paths::stem(path));
                // The key is searched for inside the name, because an uninstaller's name also
                // holds the word for removing. With no keys at all, nothing from the utilities
                // folder passes.
                if (std::none_of(keys.begin(), keys.end(),
                                 [&](const std::string& k) { return normalized.find(k) != std::string::npos; })) {
                    continue;
                }
            }
            if (produced.insert(path).second) out.emplace_back(path);
        }
    }
    sortFinderOrder(out);
    return out;
}

std::vector<fs::path> UninstallScanner::unityHubEditorRoots(const Environment& env, const fs::path& defaultEditorRoot) {
    const std::string first = standardized(defaultEditorRoot);
    // The default root is always the first entry, and each early return below leaves it as the
    // only one. A missing, oversized or malformed settings file therefore never makes the result
    // empty.
    std::vector<fs::path> roots{first};
    const auto text = RegularFile::read(env.home / "Library/Application Support/UnityHub/secondaryInstallPath.json",
                                        64u << 10, RegularFile::Links::follow);
    if (!text) return roots;
    const auto json = Json::parseText(*text);
    // The whole document is expected to be one JSON string. An object or a number is ignored.
    if (!json || !json->is_string()) return roots;
    std::string path = json->get<std::string>();
    // Taking an unsigned char matters: std::isspace is undefined for negative values, which the
    // bytes of non-ASCII path names would be where char is signed.
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    path.erase(path.begin(), std::find_if(path.begin(), path.end(), notSpace));
    // base() turns the reverse position into the one just after the last character that is not a
    // space. A path of blanks alone is already empty after the first erase, and this one then
    // removes nothing.
    path.erase(std::find_if(path.rbegin(), path.rend(), notSpace).base(), path.end());
    if (path.empty()) return roots;
    // The tilde is expanded before the test for an absolute path, which would otherwise reject it.
    // A path that is still relative is ignored, since nothing tells which folder it starts from.
    if (path.starts_with("~")) path = Paths::expandTilde(path, homePath(env));
    if (!path.starts_with("/")) return roots;
    const std::string second = Paths::standardize(path);
    if (second != first && !isInPrivacyProtectedFolder(second, homePath(env))) roots.emplace_back(second);
    return roots;
}

std::vector<AssociatedResidueCandidate> UninstallScanner::unityHubAssociatedResidues(
    const Environment& env, const fs::path& defaultEditorRoot) {
    std::vector<AssociatedResidueCandidate> out;
    std::set<std::string> produced;
    for (const fs::path& root : unityHubEditorRoots(env, defaultEditorRoot)) {
        for (const fs::path& child : children(root)) {
            // A child counts as an editor only when it holds the Unity executable at this place.
            // Other folders below a root, which the user may have chosen freely, are left alone.
            if (!isDirectory(child) || !UninstallScannerSupport::exists(child / "Unity.app/Contents/MacOS/Unity"))
                continue;
            const std::string p = standardized(child);
            if (!UninstallScannerSupport::exists(p) || !produced.insert(p).second) continue;
            out.push_back({p, true});
        }
    }
    // The updater's caches lie at fixed places in the home folder and do not depend on the editor
    // roots. They carry false where the editor folders carry true, and they share produced with
    // them, so no path is listed twice.
    for (std::string_view rel : {"Library/Caches/unityhub-updater", "Library/Caches/com.unity3d.unityhub.ShipIt"}) {
        const std::string p = standardized(env.home / std::string(rel));
        if (UninstallScannerSupport::exists(p) && produced.insert(p).second) out.push_back({p, false});
    }
    return out;
}

}  // namespace tessary

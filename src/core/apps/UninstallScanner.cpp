/*
 * Finds installed applications and the files they leave behind. Discovery walks the application
 * folders for `.app` directories, drops those in system, build or nested places, reads Info.plist
 * from the rest and adds size, last use and running state; apps of the desktop's package formats
 * are then appended to the same list. For leftovers, an app is first turned into credentials,
 * which are matched against entry names in the Library and temporary folders. No state is kept
 * between calls apart from constant tables. A folder or plist that cannot be read shrinks the
 * result instead of raising an error, so an empty answer does not prove there was nothing to find.
 */
#include "core/apps/UninstallScanner.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "core/apps/AppText.h"
#include "core/apps/DesktopAppProcesses.h"
#include "core/apps/DesktopApps.h"
#include "core/apps/PlistFile.h"
#include "core/apps/UninstallScannerSupport.h"
#include "core/i18n/FinderOrder.h"
#include "core/i18n/LocalizationManager.h"
#include "platform/FileWalker.h"
#include "platform/Paths.h"
#include "platform/ProcessTable.h"
#include "platform/RecordedWalks.h"

namespace tessary {

namespace fs = std::filesystem;
using namespace UninstallScannerSupport;

// ---- shared helpers --------------------------------------------------------

std::vector<fs::path> UninstallScannerSupport::children(const fs::path& folder) {
    // A folder that is missing or unreadable gives the same empty list as an empty one. Entries
    // come in directory order, which is arbitrary, so callers that show them must sort. Hidden
    // names are included.
    std::vector<fs::path> out;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        out.push_back(folder / std::string(name));
    }
    ::closedir(dir);
    return out;
}

// Describes the entry itself: for a symbolic link this is the link, not its target. The folder
// tests in this code rely on that to keep links out.
std::optional<struct stat> UninstallScannerSupport::lstatOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

// Follows links, unlike `lstatOf`, so a dangling link counts as absent. So does a path whose
// parent folder may not be searched.
bool UninstallScannerSupport::exists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string UninstallScannerSupport::standardized(const fs::path& path) { return Paths::standardize(path.native()); }

void UninstallScannerSupport::sortFinderOrder(std::vector<fs::path>& paths) { FinderOrder::sort(paths); }

namespace {

std::optional<Date> dateOf(const struct timespec& ts) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(ts.tv_sec) +
                                                           std::chrono::nanoseconds(ts.tv_nsec)));
}

// Folder names the discovery walk never enters (compared in lower case).
constexpr std::array<std::string_view, 5> kSkippedFolders = {
    "node_modules", "build", "deriveddata", "applications (parallels)", "applications (vmware fusion)"};

// Compared with the path as seen from the configured system root. The closing slash keeps a folder
// such as `/usrdata` from matching `/usr/`.
constexpr std::array<std::string_view, 4> kSystemPrefixes = {"/System/", "/usr/", "/Library/", "/Volumes/"};
// Searched for at any position in the full path, with case respected, unlike the skipped folder
// names above.
constexpr std::array<std::string_view, 6> kBuildFragments = {
    "/Build/Products/", "/DerivedData/", ".xcarchive/", "/Caches/", "/.cache/", "/Library/LoginItems/"};

// Words too general to tell one app from another. They are compared with the output of
// `normalizedName`, so an entry must be lower case and free of spaces and punctuation or it would
// never match. Words under three characters need no entry, since the length test in `nameTokens`
// drops them.
constexpr std::array<std::string_view, 9> kStopWords = {"app", "application", "desktop",     "client", "studio",
                                                        "inc", "corp",        "corporation", "company"};

// Depth-first search in which `level` is the depth of the children being looked at, 1 for those of
// the root. With `maxDepth` 2, `root/Tools/X.app` is found but `root/Tools/Old/X.app` is not, as
// `Old` sits on level 2 and is not entered. Links are not followed, so a link back to a parent
// cannot cause a loop.
void walkForBundles(const fs::path& folder, int level, int maxDepth, std::set<std::string>& seen,
                    std::vector<fs::path>& out) {
    if (level > maxDepth) return;
    for (const fs::path& child : children(folder)) {
        const fs::path path = standardized(child);
        const std::string name = Paths::lastComponent(path.native());
        if (name.starts_with(".")) continue;
        const auto st = lstatOf(path);
        // A symbolic link is not a folder here: neither a bundle nor a way in.
        if (!st || !S_ISDIR(st->st_mode)) continue;
        // The search stops at a bundle, so helper apps packed inside it are not listed as apps of
        // their own. `seen` is shared by all roots, which keeps overlapping roots from listing a
        // bundle twice.
        if (AppText::lower(Paths::extension(name)) == "app") {
            if (seen.insert(path.native()).second) out.push_back(path);
            continue;
        }
        const std::string lower = AppText::lower(name);
        if (level < maxDepth &&
            std::find(kSkippedFolders.begin(), kSkippedFolders.end(), lower) == kSkippedFolders.end()) {
            walkForBundles(path, level + 1, maxDepth, seen, out);
        }
    }
}

}  // namespace

// ---- discovery -------------------------------------------------------------

std::string UninstallScanner::rootRelative(std::string_view path, const Environment& env) {
    const std::string root = Paths::standardize(env.systemRoot.native());
    const std::string p = Paths::standardize(path);
    // With `/` as the root there is no prefix to cut; the substr below would otherwise remove the
    // leading slash.
    if (root.empty() || root == "/") return p;
    if (p == root) return "/";
    // With root `/mnt/disk`, `/mnt/disk/usr/share/X.app` becomes `/usr/share/X.app`, so the system
    // prefixes can be tested as on a live system. A path outside the root is returned unchanged.
    if (Paths::isAtOrBelow(p, root)) return p.substr(root.size());
    return p;
}

// Only the shared folder is moved under the configured system root; the user's folder hangs off
// `env.home` as given.
std::vector<fs::path> UninstallScanner::applicationRoots(const Environment& env) {
    return {env.underRoot("/Applications"), env.home / "Applications"};
}

// Answers from recorded walks where they are supplied and can serve the root, and from the disk
// otherwise. The two routes must apply the same rules for names, links and depth, or the result
// would depend on whether a recording was at hand.
std::vector<fs::path> UninstallScanner::appBundleURLs(const std::vector<fs::path>& roots, int maxDepth,
                                                      const RecordedWalks* walks) {
    std::vector<fs::path> out;
    if (maxDepth < 1) return out;
    std::set<std::string> seen;
    for (const fs::path& root : roots) {
        const fs::path folder = standardized(root);
        // The same rules as the walk of the disk below: an entry that is not
        // a folder (a link included) is neither a bundle nor a way in.
        const auto visit = [&](const FileWalker::Entry& e) {
            // Depth 0 is the root itself. It is entered whatever its name, so a root with a
            // leading dot still works.
            if (e.depth == 0) return FileWalker::WalkAction::proceed;
            if (e.name.starts_with(".") || !e.isDirectory()) return FileWalker::WalkAction::skipDescendants;
            if (AppText::lower(Paths::extension(e.name)) == "app") {
                if (seen.emplace(e.path).second) out.emplace_back(std::string(e.path));
                return FileWalker::WalkAction::skipDescendants;
            }
            const std::string lower = AppText::lower(e.name);
            return std::find(kSkippedFolders.begin(), kSkippedFolders.end(), lower) == kSkippedFolders.end()
                       ? FileWalker::WalkAction::proceed
                       : FileWalker::WalkAction::skipDescendants;
        };
        const auto replayed =
            walks ? walks->walk(folder.native(), visit, {}, FileWalker::Options{.maxDepth = maxDepth}) : std::nullopt;
        // No result and a false result both lead to the disk. Bundles that `visit` had already
        // added stay in `out`, and `seen` keeps the second walk from adding the same paths again.
        if (!replayed || !*replayed) walkForBundles(folder, 1, maxDepth, seen, out);
    }
    sortFinderOrder(out);
    return out;
}

// Works on the path text alone and does not check that the bundle exists. The system prefixes use
// the root-relative path, while the home, nesting and build tests use the full one.
bool UninstallScanner::isUserFacingApp(const fs::path& bundle, const Environment& env) {
    const std::string p = standardized(bundle);
    const std::string logical = rootRelative(p, env);
    for (std::string_view prefix : kSystemPrefixes) {
        if (logical.starts_with(prefix)) return false;
    }
    const std::string home = Paths::standardize(env.home.native());
    // An empty home is left out because the prefix would shrink to `/Library/` and no longer refer
    // to the user's folder.
    if (!home.empty() && p.starts_with(home + "/Library/")) return false;
    int appComponents = 0;
    for (const auto& part : fs::path(p)) {
        if (AppText::lower(part.native()).ends_with(".app")) ++appComponents;
    }
    // The bundle itself counts as one, so two means it lies inside another app:
    // `/Applications/A.app/Contents/B.app` is rejected.
    if (appComponents >= 2) return false;
    for (std::string_view fragment : kBuildFragments) {
        if (p.find(fragment) != std::string::npos) return false;
    }
    return true;
}

std::vector<fs::path> UninstallScanner::discoverAppBundles(const std::vector<fs::path>& roots,
                                                           bool skippingPrivacyProtected, const Environment& env,
                                                           const RecordedWalks* walks) {
    (void)skippingPrivacyProtected;  // it filters only the application registry, which Linux lacks
    std::vector<fs::path> out;
    std::set<std::string> seen;
    // Five levels leave room for apps sorted into subfolders, such as
    // `/Applications/Work/Tools/X.app`, which is found on level 3.
    for (const fs::path& candidate : appBundleURLs(roots, 5, walks)) {
        if (!isUserFacingApp(candidate, env)) continue;
        fs::path path = standardized(candidate);
        if (seen.insert(path.native()).second) out.push_back(std::move(path));
    }
    sortFinderOrder(out);
    return out;
}

bool UninstallScanner::isInPrivacyProtectedFolder(std::string_view path, std::string_view home) {
    for (std::string_view name : {"Desktop", "Documents", "Downloads"}) {
        std::string folder = std::string(home) + "/" + std::string(name);
        // The slash check keeps `Documents2` from passing as `Documents`. The comparison is plain
        // text, so both arguments must already be in standard form: a home ending in a slash would
        // produce a double slash and match nothing.
        if (path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/')) {
            return true;
        }
    }
    return false;
}

// Returns allocated bytes first, then the file count. A failed measurement gives zeros, which
// callers cannot tell from an empty folder.
std::pair<std::int64_t, std::int64_t> UninstallScanner::directorySize(const fs::path& path) {
    auto size = FileWalker::measure(path.native());
    if (!size) return {0, 0};
    return {static_cast<std::int64_t>(size->allocatedBytes), static_cast<std::int64_t>(size->fileCount)};
}

bool UninstallScanner::isDirectory(const fs::path& path) {
    const auto st = lstatOf(path);
    return st && S_ISDIR(st->st_mode);
}

// Fields stay unset when the plist or a key is missing, so callers need a fallback for each. The
// executable name is checked here because `lastUsedDate` joins it to a path inside the bundle; a
// value such as `../../x` would lead out of that folder.
UninstallScanner::BundleInfo UninstallScanner::bundleInfo(const fs::path& bundle) {
    BundleInfo info;
    auto dict = PlistFile::readDictionary(bundle / "Contents" / "Info.plist");
    if (!dict) return info;
    info.bundleID = PlistFile::string(dict.get(), "CFBundleIdentifier");
    info.displayName = PlistFile::string(dict.get(), "CFBundleDisplayName");
    info.bundleName = PlistFile::string(dict.get(), "CFBundleName");
    info.version = PlistFile::string(dict.get(), "CFBundleShortVersionString");
    info.executable = PlistFile::string(dict.get(), "CFBundleExecutable");
    // An executable name is a file name inside Contents/MacOS, nothing more.
    if (info.executable && (info.executable->empty() || info.executable->find('/') != std::string::npos ||
                            *info.executable == "." || *info.executable == "..")) {
        info.executable.reset();
    }
    return info;
}

std::optional<std::string> UninstallScanner::runningBundleOf(const fs::path& executable) {
    const std::string& p = executable.native();
    const std::string marker = ".app/Contents/MacOS/";
    // The last marker picks the innermost bundle. For
    // `/Applications/A.app/Contents/Helpers/B.app/Contents/MacOS/b` the result is the identifier
    // of `B.app`, so a running helper does not by itself mark `A.app` as running.
    const auto at = p.rfind(marker);
    if (at == std::string::npos) return std::nullopt;
    // Adding 4 keeps the `.app` ending and drops the rest of the marker.
    const fs::path bundle = p.substr(0, at + 4);
    auto dict = PlistFile::readDictionary(bundle / "Contents" / "Info.plist");
    return PlistFile::string(dict.get(), "CFBundleIdentifier");
}

std::set<std::string> UninstallScanner::runningBundleIDs(const fs::path& procRoot) {
    std::set<std::string> out;
    const auto processes = ProcessTable::list(procRoot);
    // If the process list cannot be read the set is empty, so bundles show as not running. Callers
    // cannot tell this from a machine where none of them runs.
    if (!processes) return out;
    for (const auto& process : *processes) {
        if (process.executable.empty()) continue;
        if (auto id = runningBundleOf(process.executable)) out.insert(*id);
    }
    return out;
}

// Returns what it has when stopped, so the caller must check the token itself to tell a partial
// list from a full one.
std::vector<LocalApp> UninstallScanner::installedApps(const Environment& env, const DiscoveryOptions& options,
                                                      std::stop_token stop) {
    // Taken once before the loop: the running marks are a snapshot from the start of the scan and
    // may be out of date by the time sizes have been measured.
    const std::set<std::string> running = options.runningBundleIDs ? options.runningBundleIDs() : runningBundleIDs();
    std::vector<LocalApp> apps;
    for (const fs::path& url : discoverAppBundles(applicationRoots(env), true, env)) {
        if (stop.stop_requested()) break;
        // Looks again because measuring earlier bundles can take long, and this one may have been
        // removed or replaced since discovery.
        if (!isDirectory(url)) continue;
        const BundleInfo info = bundleInfo(url);
        // A bundle without an identifier passes this test and is listed, but it cannot be matched
        // with a process and so shows as not running.
        if (info.bundleID && (info.bundleID->starts_with("com.apple.") || *info.bundleID == options.ownBundleID)) {
            continue;
        }
        LocalApp app;
        app.id = url;
        app.url = url;
        app.name = info.displayName  ? *info.displayName
                   : info.bundleName ? *info.bundleName
                                     : Paths::stem(url.native());
        app.bundleID = info.bundleID;
        app.version = info.version;
        app.size = directorySize(url).first;
        app.lastUsed = lastUsedDate(url, info, options.now ? options.now() : std::chrono::system_clock::now());
        app.isRunning = info.bundleID && running.contains(*info.bundleID);
        apps.push_back(std::move(app));
    }
    // A stop during the bundle loop also skips the package formats, which have to be looked up
    // separately.
    if (!stop.stop_requested()) {
        for (LocalApp& app : options.desktopApps ? options.desktopApps() : desktopApps(env, stop)) {
            apps.push_back(std::move(app));
        }
    }
    // Largest first. The sort is stable, so equal sizes keep the order built above: bundles in
    // file manager order, then desktop apps.
    std::stable_sort(apps.begin(), apps.end(), [](const LocalApp& a, const LocalApp& b) { return a.size > b.size; });
    return apps;
}

std::vector<LocalApp> UninstallScanner::desktopApps(const Environment& env, std::stop_token stop) {
    std::vector<LocalApp> out;
    const auto found = DesktopApps::installedApps(env, {}, stop);
    if (found.empty() || stop.stop_requested()) return out;
    // The running Flatpaks are queried only when at least one Flatpak was found, which spares the
    // query on machines without them.
    const bool anyFlatpak =
        std::ranges::any_of(found, [](const DesktopApp& a) { return a.kind == DesktopAppKind::flatpak; });
    const std::set<std::string> flatpaks =
        anyFlatpak ? DesktopAppProcesses::runningFlatpaks(env, stop) : std::set<std::string>{};
    // One instant for the whole loop, so that all apps are measured against the same time limits.
    const Date now = std::chrono::system_clock::now();
    for (const DesktopApp& app : found) {
        LocalApp local = DesktopApps::localApp(app, DesktopAppProcesses::isRunning(app, flatpaks));
        // The program's access time, as for a bundle's executable: the image
        // itself, or a package's program in /usr/bin.
        fs::path program;
        if (app.kind == DesktopAppKind::appImage) program = app.deployment;
        // A command with a slash is not a bare name and would not belong under `/usr/bin`, so it
        // gets no access time here. Flatpaks and snaps also leave `program` empty and keep
        // whatever `localApp` set.
        if (app.kind == DesktopAppKind::debianPackage && !app.execName.empty() &&
            app.execName.find('/') == std::string::npos) {
            program = env.underRoot("/usr/bin/" + app.execName);
        }
        struct stat st {};
        // Follows links, as an entry in `/usr/bin` is often a link and the times that matter are
        // those of the real program.
        if (!program.empty() && ::stat(program.c_str(), &st) == 0) {
            local.lastUsed = recentActivityDate(std::nullopt, dateOf(st.st_atim), dateOf(st.st_mtim), now);
        }
        out.push_back(std::move(local));
    }
    return out;
}

// ---- last use --------------------------------------------------------------

std::optional<Date> UninstallScanner::lastUsedDate(const fs::path& bundle, const BundleInfo& info, Date now) {
    std::optional<Date> modified;
    if (const auto st = lstatOf(bundle)) modified = dateOf(st->st_mtim);
    std::optional<Date> access;
    if (info.executable) {
        struct stat st {};
        if (::stat((bundle / "Contents" / "MacOS" / *info.executable).c_str(), &st) == 0) access = dateOf(st.st_atim);
    }
    return recentActivityDate(std::nullopt, access, modified, now);
}

// Picks the latest candidate that can pass for real use. A date must lie between the horizon and a
// small tolerance past `now`, which discards stale times and those set by a wrong clock.
std::optional<Date> UninstallScanner::recentActivityDate(std::optional<Date> spotlight,
                                                         std::optional<Date> executableAccess,
                                                         std::optional<Date> bundleModified, Date now) {
    const Date horizon = now - kLastUseHorizon;
    const Date limit = now + kLastUseFutureTolerance;
    std::optional<Date> best;
    for (const auto& candidate : {spotlight, executableAccess}) {
        if (!candidate) continue;
        const Date d = *candidate;
        if (d < horizon || d > limit) continue;
        // Installing or updating an app also touches its files, so an access too close to the
        // modification says nothing about use. The gap must be larger than the margin; one exactly
        // equal to it is refused. Without a modification date this test is skipped.
        if (bundleModified && !(d - *bundleModified > kLastUseAfterModification)) continue;
        if (!best || d > *best) best = d;
    }
    return best;
}

// ---- identity --------------------------------------------------------------

AppCredentials UninstallScanner::credentials(const LocalApp& app) {
    const BundleInfo info = bundleInfo(app.url);
    const std::string appName = Paths::stem(app.url.native());
    std::optional<std::string_view> bundleID;
    if (app.bundleID) bundleID = *app.bundleID;
    std::optional<std::string_view> executable;
    if (info.executable) executable = *info.executable;
    return UninstallMatcher::credentials(appName, bundleID, executable, std::string_view(app.name));
}

namespace {

// Accepts letters, marks and numbers of any script. Marks must count, or a decomposed accent (`e`
// followed by U+0301) would be dropped by `normalizedName` and would split a word in `nameTokens`.
bool isAlphanumeric(UChar32 c) {
    const int8_t type = u_charType(c);
    switch (type) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_COMBINING_SPACING_MARK:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace

// Lowers the case and removes everything that is not alphanumeric: `Foo-Bar 2` becomes `foobar2`.
// A name made of punctuation alone gives an empty string.
std::string UninstallScanner::normalizedName(std::string_view text) {
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language; under Turkish rules a
    // capital `I` would become a dotless one and stop matching.
    s.toLower(icu::Locale::getRoot());
    icu::UnicodeString kept;
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        if (isAlphanumeric(c)) kept.append(c);
        // Steps by whole code points, so a character stored as a surrogate pair is not read twice.
        i = s.moveIndex32(i, 1);
    }
    return toUtf8(kept);
}

// Splits at each character that is not alphanumeric and keeps the telling words in order,
// duplicates included. `My Acme-Desktop 365` gives `acme` and `365`: `my` is too short and
// `desktop` is a stop word.
std::vector<std::string> UninstallScanner::nameTokens(std::string_view name) {
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    s.toLower(icu::Locale::getRoot());
    std::vector<std::string> pieces;
    icu::UnicodeString current;
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        if (isAlphanumeric(c)) {
            current.append(c);
        } else {
            pieces.push_back(toUtf8(current));
            current.remove();
        }
        i = s.moveIndex32(i, 1);
    }
    // Adds the last word, which no separator follows. Neighbouring separators leave empty pieces,
    // and the length test below drops them.
    pieces.push_back(toUtf8(current));
    std::vector<std::string> out;
    for (const std::string& piece : pieces) {
        const std::string token = normalizedName(piece);
        if (AppText::characterCount(token) < 3) continue;
        if (std::find(kStopWords.begin(), kStopWords.end(), token) != kStopWords.end()) continue;
        out.push_back(token);
    }
    return out;
}

std::vector<fs::path> UninstallScanner::userTempDirs(const std::optional<fs::path>& tempDir) {
    std::vector<fs::path> out;
    std::optional<fs::path> dir = tempDir;
    if (!dir) {
        // A relative `TMPDIR` is ignored, since it would depend on the current folder.
        if (const char* env = std::getenv("TMPDIR"); env != nullptr && *env == '/') dir = fs::path(env);
    }
    if (!dir) return out;
    // Only a folder of the user's own: the shared temporary folders hold
    // other users' files and are never searched.
    const auto own = [](const fs::path& p) {
        const std::string s = standardized(p);
        if (s == "/" || s == "/tmp" || s == "/var/tmp" || s == "/dev/shm" || s == "/private/tmp") return false;
        const auto st = lstatOf(s);
        // The lstat refuses a link in place of the folder. Ownership and the absence of group and
        // world write access mean that other ordinary users cannot place entries directly in it.
        return st && S_ISDIR(st->st_mode) && st->st_uid == ::geteuid() && (st->st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    const fs::path t = standardized(*dir);
    if (!own(t)) return out;
    out.push_back(t);
    const fs::path parent = Paths::parent(t.native());
    // For `/var/folders/ab/T` this adds the sibling `/var/folders/ab/C`. Its existence is not
    // checked, as `children` gives an empty list for a missing folder.
    if (own(parent)) out.push_back(parent / "C");
    return out;
}

// Looks at direct children only and trusts the list it is given, so the ownership rules of
// `userTempDirs` must have been applied before.
std::vector<fs::path> UninstallScanner::tempResidues(const std::vector<fs::path>& tempDirs,
                                                     const AppCredentials& credentials) {
    std::vector<fs::path> out;
    for (const fs::path& dir : tempDirs) {
        for (const fs::path& child : children(dir)) {
            if (UninstallMatcher::matches(child.filename().native(), credentials)) out.push_back(child);
        }
    }
    return out;
}

// Unlike the app list, this applies no user-facing filter and leaves out neither Apple's
// identifiers nor the uninstaller's own. Bundles without an identifier are missing from the set.
std::set<std::string> UninstallScanner::installedApplicationBundleIDs(const Environment& env) {
    std::set<std::string> out;
    for (const fs::path& bundle : appBundleURLs(applicationRoots(env), 3)) {
        if (auto id = bundleInfo(bundle).bundleID) out.insert(*id);
    }
    return out;
}

// Paths are relative to the base passed to `matchResidues`, and the row order is the order of its
// results. Two rows share the crash report kind, which also selects a different name matcher
// there.
const std::vector<UninstallScanner::SearchDir>& UninstallScanner::searchDirs() {
    static const std::vector<SearchDir> rows = {
        {"Library/Application Support", ResidueKind::appSupport},
        {"Library/Caches", ResidueKind::caches},
        {"Library/Preferences", ResidueKind::preferences},
        {"Library/Saved Application State", ResidueKind::savedState},
        {"Library/Logs", ResidueKind::logs},
        {"Library/Logs/DiagnosticReports", ResidueKind::crashReports},
        {"Library/Application Support/CrashReporter", ResidueKind::crashReports},
        {"Library/Containers", ResidueKind::containers},
        {"Library/Group Containers", ResidueKind::groupContainers},
        {"Library/HTTPStorages", ResidueKind::httpStorages},
        {"Library/WebKit", ResidueKind::webkit},
        {"Library/LaunchAgents", ResidueKind::launchAgents},
    };
    return rows;
}

std::vector<ResidueItem> UninstallScanner::matchResidues(const fs::path& base, const AppCredentials& credentials) {
    std::vector<ResidueItem> out;
    for (const SearchDir& row : searchDirs()) {
        for (const fs::path& child : children(base / std::string(row.rel))) {
            const std::string name = child.filename().native();
            const bool hit = row.kind == ResidueKind::crashReports
                                 ? UninstallMatcher::matchesCrashReport(name, credentials)
                                 : UninstallMatcher::matches(name, credentials);
            if (!hit) continue;
            // Measured after the match because sizing may walk a whole tree, while most entries
            // belong to other apps.
            auto [size, count] = directorySize(child);
            // An empty folder or a failed measurement counts zero files; raising it to one lets
            // the item itself still count.
            out.emplace_back(child, row.kind, size, std::max<std::int64_t>(count, 1), "name");
        }
    }
    return out;
}

bool UninstallScanner::isPath(std::string_view path, std::string_view base) {
    return Paths::isAtOrBelow(Paths::standardize(path), Paths::standardize(base));
}

// True when the paths are equal or either contains the other, so that acting on one would also
// affect the other.
bool UninstallScanner::pathsOverlap(std::string_view a, std::string_view b) { return isPath(a, b) || isPath(b, a); }

// True when the path exists and is already its own resolved form. A link in any component makes it
// false, and so does a relative path or a trailing slash, since realpath returns neither.
bool UninstallScanner::isPhysicalPath(std::string_view path) {
    // realpath requires room for `PATH_MAX` bytes when the caller supplies the buffer.
    char resolved[PATH_MAX];
    const std::string p(path);
    if (::realpath(p.c_str(), resolved) == nullptr) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return p == resolved;
    const auto norm = [&](std::string_view s) {
        UErrorCode st = U_ZERO_ERROR;
        icu::UnicodeString u = nfc->normalize(
            icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size()))), st);
        return toUtf8(u);
    };
    // Compared in composed form, so an accented name written as one character equals the same name
    // written as letter plus mark. Without a normalizer the bytes must match exactly.
    return norm(p) == norm(resolved);
}

}  // namespace tessary

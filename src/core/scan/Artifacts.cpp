/*
 * Finds code projects below a folder, picks out their rebuildable output folders and turns these
 * into scan items. A table of rules drives both the project search and the choice of folders,
 * which tells default folders from optional ones. The chosen folders are measured in parallel, the
 * small ones dropped, and the rest grouped by git repository so that git is asked once per group.
 * What git answers, together with the date of the last work on the project, decides whether a
 * folder is offered and whether it is recommended. Apart from tables built on first use, no state
 * is kept between calls.
 */
#include "core/scan/Artifacts.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/i18n/Localization.h"
#include "core/scan/ItemHelpers.h"
#include "platform/FileWalker.h"
#include "platform/ProcessRunner.h"
#include "platform/RegularFile.h"
#include "platform/WorkPool.h"

namespace tessary::ScanEngine {

namespace fs = std::filesystem;
using NameSet = std::set<std::string, std::less<>>;

namespace {

// substr clamps the length, so a string shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
    // The size test must come first: without it the subtraction would wrap for a short string and
    // substr would throw.
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string standardized(const fs::path& p) {
    // Works on the text alone: "/dev/app/../web/" becomes "/dev/web", and symbolic links are not
    // resolved. Paths are compared and used as map keys in this form, so both sides of a
    // comparison must pass through here.
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    // The loop leaves a lone "/" in place, so the root never becomes an empty path.
    return s;
}

// A folder that is no symbolic link, read without following the last link.
bool isPlainDirectory(const fs::path& p, bool* readable = nullptr) {
    struct stat st {};
    const bool ok = ::lstat(p.c_str(), &st) == 0;
    if (readable) *readable = ok;
    // A path that lstat cannot read counts as no directory, so callers pass over it.
    return ok && S_ISDIR(st.st_mode);
}

NameSet namesIn(const std::vector<fs::path>& children) {
    NameSet names;
    for (const auto& c : children) names.insert(c.filename().string());
    return names;
}

bool patternMatches(std::string_view pattern, std::string_view name) {
    // Only a trailing "*" is special: "cmake-build-*" accepts "cmake-build-debug", while a pattern
    // without it must equal the whole name.
    if (endsWith(pattern, "*")) return startsWith(name, pattern.substr(0, pattern.size() - 1));
    return pattern == name;
}

void keepLater(std::optional<Date>& latest, const std::optional<Date>& d) {
    // An absent date never replaces a known one, so unreadable entries do not disturb the maximum.
    if (d && (!latest || *d > *latest)) latest = d;
}

}  // namespace

// One marker is enough, but every name in alsoRequires must be there too. Those names are compared
// exactly, without the "*.ext" form, and a rule without markers never applies.
bool ArtifactRule::applies(const NameSet& names) const {
    const bool marked =
        std::any_of(markers.begin(), markers.end(), [&](const std::string& m) { return hasMarker(m, names); });
    if (!marked) return false;
    return std::all_of(alsoRequires.begin(), alsoRequires.end(),
                       [&](const std::string& n) { return names.contains(n); });
}

// Each row gives markers, default folders, optional folders and extra required names, in that
// order. A "*" is understood at the start of a marker and at the end of a default; optional names
// are matched exactly. The "ProjectSettings" row also demands "Assets", because names such as
// "Library" and "Temp" are too common to claim on one marker. The "bin" folder and a CMake "build"
// folder have no row, since artifactCandidates must look inside them first.
const std::vector<ArtifactRule>& artifactRules() {
    static const std::vector<ArtifactRule> rules{
        {{"package.json"},
         {"node_modules", ".next", ".nuxt", ".output", ".svelte-kit", ".astro", ".turbo", ".parcel-cache", ".angular"},
         {"dist", "build", "out", "coverage"},
         {}},
        {{"Cargo.toml"}, {"target"}, {}, {}},
        {{"Package.swift"}, {".build", "DerivedData"}, {".swiftpm"}, {}},
        {{"*.xcodeproj", "*.xcworkspace"}, {"DerivedData"}, {"build"}, {}},
        {{"Podfile"}, {"Pods"}, {}, {}},
        {{"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"},
         {"build", ".gradle", ".cxx"},
         {},
         {}},
        {{"pom.xml", "build.sbt"}, {"target"}, {}, {}},
        {{"pubspec.yaml"}, {".dart_tool", "build"}, {}, {}},
        {{"pyproject.toml", "requirements.txt", "setup.py", "setup.cfg", "Pipfile"},
         {"__pycache__", ".pytest_cache", ".mypy_cache", ".ruff_cache", ".tox", ".nox"},
         {".venv", "venv"},
         {}},
        {{"CMakeLists.txt"}, {"cmake-build-*"}, {}, {}},
        {{"*.csproj", "*.fsproj"}, {"obj"}, {}, {}},
        {{"ProjectSettings"}, {"Library", "Temp", "Obj"}, {}, {"Assets"}},
        {{"*.uproject"}, {"Intermediate", "DerivedDataCache", "Binaries"}, {}, {}},
        {{"project.godot"}, {".godot"}, {}, {}},
        {{"build.zig"}, {".zig-cache", "zig-cache", "zig-out"}, {}, {}},
        {{"mix.exs"}, {"_build"}, {}, {}},
        {{"stack.yaml"}, {".stack-work"}, {}, {}},
        {{"cabal.project"}, {"dist-newstyle"}, {}, {}},
        {{"composer.json"}, {}, {"vendor"}, {}},
        {{".terraform.lock.hcl"}, {}, {".terraform"}, {}},
    };
    return rules;
}

// Derived from the rules, so a new rule extends both the folders skipped by the project search and
// those ignored by projectLastActivity. Lookups are by exact name, so patterns are left out and
// those two callers test the "cmake-build-" prefix themselves.
const NameSet& artifactNames() {
    static const NameSet names = [] {
        // No rule names "bin", so it has to be added by hand.
        NameSet s{"bin", "build"};
        for (const auto& r : artifactRules()) {
            for (const auto& n : r.defaults)
                if (!endsWith(n, "*")) s.insert(n);
            for (const auto& n : r.optional)
                if (!endsWith(n, "*")) s.insert(n);
        }
        return s;
    }();
    return names;
}

// Some of these, such as ".git" and "go.mod", have no rule. They make a folder a project for the
// search although they yield no output folders by themselves.
const std::vector<std::string>& projectMarkers() {
    static const std::vector<std::string> markers{".git",           "package.json",    "go.mod",
                                                  "Cargo.toml",     "Package.swift",   "pom.xml",
                                                  "pyproject.toml", "requirements.txt"};
    return markers;
}

bool hasMarker(std::string_view marker, const NameSet& names) {
    if (!startsWith(marker, "*.")) return names.contains(marker);
    // Dropping the "*" keeps the dot, so "*.csproj" looks for names ending in ".csproj" and does
    // not accept "mycsproj".
    const std::string_view suffix = marker.substr(1);
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return endsWith(n, suffix); });
}

// The plain markers are tried first because they need only set lookups; the rules add the suffix
// markers and the kinds that require several names.
bool isProjectRoot(const NameSet& names) {
    for (const auto& m : projectMarkers())
        if (names.contains(m)) return true;
    return std::any_of(artifactRules().begin(), artifactRules().end(),
                       [&](const ArtifactRule& r) { return r.applies(names); });
}

// The queue doubles as the visited list and is walked by index, which gives breadth-first order.
// Outside projects maxDepth limits the descent; inside one, a separate count limited by
// nestedDepth takes over, so that packages of a larger project are found without walking its whole
// source tree.
std::vector<fs::path> artifactProjects(const fs::path& root, int maxDepth, int nestedDepth, int budget) {
    struct Queued {
        fs::path url;
        int depth;
        // Levels below the nearest enclosing project, or empty while no project has been met on
        // the way down.
        std::optional<int> nested;
    };
    std::vector<Queued> queue{{root, 0, std::nullopt}};
    std::vector<fs::path> projects;
    // The index counts listed folders, so this condition enforces the budget. A negative budget is
    // raised to zero before the cast, which would otherwise turn it into a huge number.
    for (std::size_t index = 0; index < queue.size() && index < static_cast<std::size_t>(std::max(budget, 0));
         ++index) {
        // This has to be a copy: the push_back below may reallocate the queue and would leave a
        // reference dangling.
        const Queued current = queue[index];
        const auto children = listDirectory(current.url);
        const NameSet names = namesIn(children);
        std::optional<int> childNested;
        bool descend = false;
        if (isProjectRoot(names)) {
            projects.push_back(current.url);
            descend = nestedDepth > 0;
            // Each project restarts the count for its children. With nestedDepth 2, a project's
            // children get 1 and are entered, its grandchildren get 2 and are listed but not
            // entered, unless they are projects themselves and start again at 1.
            childNested = 1;
        } else if (!current.nested) {
            // With maxDepth 4, folders at depth 4 are still listed and can be projects, but if
            // they are not, their children are not queued.
            descend = current.depth < maxDepth;
        } else {
            descend = *current.nested < nestedDepth;
            childNested = *current.nested + 1;
        }
        if (!descend) continue;
        for (const auto& child : children) {
            const std::string name = child.filename().string();
            // Hidden folders and build output are never entered; a "node_modules" folder alone
            // could hold thousands of packages that look like projects and use up the budget.
            if (startsWith(name, ".") || artifactNames().contains(name) || startsWith(name, "cmake-build-")) continue;
            // Links are not followed, so the search can neither loop nor reach the same folder
            // twice through one.
            if (!isPlainDirectory(child) || FileWalker::hasPackageExtension(name)) continue;
            queue.push_back({child, current.depth + 1, childNested});
        }
    }
    return projects;
}

// A folder qualifies through the rules that apply to its project or through the two content checks
// for "build" and "bin". The result follows the order of the directory listing.
std::vector<ArtifactCandidate> artifactCandidates(const fs::path& project) {
    const auto children = listDirectory(project);
    const NameSet names = namesIn(children);
    std::vector<const ArtifactRule*> applying;
    for (const auto& r : artifactRules())
        if (r.applies(names)) applying.push_back(&r);
    const bool dotNet = hasMarker("*.csproj", names) || hasMarker("*.fsproj", names);
    const bool cmake = names.contains("CMakeLists.txt");
    if (applying.empty() && !dotNet && !cmake) return {};

    std::vector<ArtifactCandidate> out;
    for (const auto& child : children) {
        if (!isPlainDirectory(child)) continue;
        const std::string name = child.filename().string();
        bool isDefault = false, isOptional = false;
        for (const ArtifactRule* r : applying) {
            if (std::any_of(r->defaults.begin(), r->defaults.end(),
                            [&](const std::string& d) { return patternMatches(d, name); })) {
                // A default match ends the search, while an optional one goes on, so default wins
                // whatever the rule order. With both "package.json" and "build.gradle" present,
                // "build" is optional by the first rule and default by the second, and ends up
                // default.
                isDefault = true;
                break;
            }
            if (std::find(r->optional.begin(), r->optional.end(), name) != r->optional.end()) isOptional = true;
        }
        if (!isDefault) {
            std::error_code ec;
            // "build" is also a common name for hand-written scripts, so beside a CMakeLists.txt
            // it becomes a default only when CMake has left its cache file in it.
            if (name == "build" && cmake && fs::exists(child / "CMakeCache.txt", ec)) isDefault = true;
            // "bin" may hold scripts kept by hand; a "Debug" or "Release" entry is what shows it
            // to be .NET output.
            if (name == "bin" && dotNet &&
                (fs::exists(fs::symlink_status(child / "Debug", ec)) ||
                 fs::exists(fs::symlink_status(child / "Release", ec))))
                isDefault = true;
        }
        if (!isDefault && !isOptional) continue;
        std::error_code ec;
        // A folder with its own ".git" is a separate checkout that may hold work found nowhere
        // else, so it is passed over even when its name matches. The link itself is tested, so a
        // dangling one counts as well.
        if (fs::exists(fs::symlink_status(child / ".git", ec))) continue;
        out.push_back({child, project, isDefault});
    }
    return out;
}

std::optional<fs::path> gitRepositoryRoot(const fs::path& path, const fs::path& home) {
    fs::path current = standardized(path);
    const std::string homePath = standardized(home);
    // Rejects an empty path and "/" before the loop. The same test after each step up ends the
    // walk, since the parent of "/" is "/" again.
    if (current.string().size() < 2) return std::nullopt;
    while (true) {
        std::error_code ec;
        // Any kind of entry counts, because worktrees and submodules have a ".git" file instead of
        // a folder.
        if (fs::exists(fs::symlink_status(current / ".git", ec))) return current;
        // Tested after the ".git" check, so a repository at the home folder itself is still found.
        if (current.string() == homePath) return std::nullopt;
        current = current.parent_path();
        if (current.string().size() < 2) return std::nullopt;
    }
}

std::optional<fs::path> gitDirectory(const fs::path& repository) {
    const fs::path dotGit = repository / ".git";
    if (isPlainDirectory(dotGit)) return dotGit;
    // A worktree's ".git" is a one-line file; a FIFO or a device in its
    // place is refused at once.
    const auto text = RegularFile::head(dotGit, 64u << 10);
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        if (!startsWith(line, "gitdir:")) continue;
        // Seven is the length of "gitdir:". Trimming also removes the carriage return of a file
        // with Windows line ends.
        std::string rest = line.substr(7);
        const auto b = rest.find_first_not_of(" \t\r");
        const auto e = rest.find_last_not_of(" \t\r");
        if (b == std::string::npos) return std::nullopt;
        fs::path target = rest.substr(b, e - b + 1);
        // A relative target counts from the repository: "gitdir: ../main/.git/worktrees/fix" in
        // "/dev/fix" gives "/dev/main/.git/worktrees/fix". Whether that folder exists is not
        // checked here.
        if (target.is_relative()) target = repository / target;
        return fs::path(standardized(target));
    }
    return std::nullopt;
}

std::optional<Date> projectLastActivity(const fs::path& project, const std::optional<fs::path>& repository) {
    std::optional<Date> latest;
    for (const auto& entry : listDirectory(project)) {
        const std::string name = entry.filename().string();
        // Output folders must not count: a build or an install would otherwise make an untouched
        // project look active.
        if (startsWith(name, ".") || artifactNames().contains(name) || startsWith(name, "cmake-build-")) continue;
        keepLater(latest, modifiedDate(entry));
        if (!isRealDirectory(entry)) continue;
        const auto inner = listDirectory(entry);
        // The cap keeps one very full folder from slowing the scan.
        const std::size_t n = std::min<std::size_t>(inner.size(), 500);
        for (std::size_t i = 0; i < n; ++i) {
            if (startsWith(inner[i].filename().string(), ".")) continue;
            keepLater(latest, modifiedDate(inner[i]));
        }
    }
    if (repository) {
        if (auto gitDir = gitDirectory(*repository)) {
            // ".git" is hidden and was skipped above, so git activity is read from these two
            // files, which change on staging and when HEAD moves.
            keepLater(latest, modifiedDate(*gitDir / "index"));
            keepLater(latest, modifiedDate(*gitDir / "logs/HEAD"));
        }
    }
    return latest;
}

fs::path gitExecutable(const ScanContext& context) { return context.env.tool("git"); }

namespace {

std::optional<std::string> runGit(const ScanContext& context, const fs::path& git, const fs::path& repo,
                                  std::vector<std::string> command, const std::set<int>& okStatuses,
                                  std::optional<std::string> input) {
    // Each call is one bounded git process, and an empty result stands for any kind of failure.
    ProcessRunner::Request request;
    request.executable = git;
    // "-C" makes git read and print paths relative to the repository, which is the form the
    // callers compare. Switching the file-system monitor off keeps a repository's own settings
    // from starting a helper program.
    request.arguments = {"-C", repo.string(), "-c", "core.fsmonitor=false", "-c", "core.quotePath=false"};
    request.arguments.insert(request.arguments.end(), command.begin(), command.end());
    request.input = std::move(input);
    request.timeout = context.toolTimeout;
    request.killGrace = std::chrono::seconds(1);
    request.unsetEnvironment = {"GIT_DIR",
                                "GIT_WORK_TREE",
                                "GIT_INDEX_FILE",
                                "GIT_COMMON_DIR",
                                "GIT_OBJECT_DIRECTORY",
                                "GIT_CEILING_DIRECTORIES",
                                "GIT_CONFIG_PARAMETERS",
                                "GIT_EXTERNAL_DIFF"};
    request.setEnvironment = {{"GIT_OPTIONAL_LOCKS", "0"}, {"GIT_TERMINAL_PROMPT", "0"}};
    auto result = ProcessRunner::run(request, context.stop);
    // Output cut short must not pass for a full answer: a truncated list of tracked files would
    // make a tracked folder look untracked.
    if (!result || result->signal != 0 || result->timedOut || result->cancelled) return std::nullopt;
    if (!okStatuses.contains(result->exitCode)) return std::nullopt;
    return std::move(result->standardOutput);
}

std::vector<std::string> splitNul(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Empty pieces are dropped, so the NUL that ends git's output adds no entry.
    while (start <= text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

// Asks two questions, which files are tracked and which paths are ignored, and needs both answers;
// if either fails there is no result, so callers can tell "unknown" from "untracked". The keys of
// the map are the paths exactly as passed in.
std::optional<std::map<std::string, ArtifactGitState>> gitArtifactStates(const ScanContext& context,
                                                                         const fs::path& repo,
                                                                         const std::vector<std::string>& paths) {
    if (paths.empty()) return std::map<std::string, ArtifactGitState>{};
    const fs::path git = gitExecutable(context);
    if (git.empty()) return std::nullopt;
    // Folder names are not patterns: one beginning with ":" would otherwise
    // be read as pathspec magic, match nothing, and let a tracked folder pass
    // as untracked.
    std::vector<std::string> lsFiles{"ls-files", "-z", "--"};
    for (const auto& p : paths) lsFiles.push_back(":(literal)" + p);
    auto tracked = runGit(context, git, repo, lsFiles, {0}, std::nullopt);
    if (!tracked) return std::nullopt;
    // check-ignore refuses every pathspec magic, ":(literal)" included; a
    // "./" in front keeps a leading ":" an ordinary name. Its output echoes
    // the paths as given.
    std::string input;
    for (const auto& p : paths) {
        input += "./" + p;
        input.push_back('\0');
    }
    // check-ignore exits with 1 when none of the paths is ignored, which is a valid answer here
    // and not a failure.
    auto ignored = runGit(context, git, repo, {"check-ignore", "--stdin", "-z"}, {0, 1}, input);
    if (!ignored) return std::nullopt;

    const auto trackedFiles = splitNul(*tracked);
    NameSet ignoredSet;
    for (auto piece : splitNul(*ignored)) {
        // Undoes the "./" added to the input, so that the piece equals the caller's path again:
        // "./web/dist" becomes "web/dist".
        if (startsWith(piece, "./")) piece.erase(0, 2);
        const auto b = piece.find_first_not_of('/');
        const auto e = piece.find_last_not_of('/');
        if (b != std::string::npos) ignoredSet.insert(piece.substr(b, e - b + 1));
    }
    std::map<std::string, ArtifactGitState> states;
    for (const auto& p : paths) {
        // One tracked file inside makes the whole folder tracked. The slash test keeps siblings
        // apart: for "web/dist", the file "web/dist/app.js" has "/" at index 8 and matches, while
        // "web/dist2/app.js" has "2" there and does not.
        const bool isTracked = std::any_of(trackedFiles.begin(), trackedFiles.end(), [&](const std::string& f) {
            return f == p || (f.size() > p.size() && startsWith(f, p) && f[p.size()] == '/');
        });
        // Tracked is tested before ignored, because a folder matched by an ignore pattern can
        // still contain files that were added by force.
        states[p] = isTracked                ? ArtifactGitState::tracked
                    : ignoredSet.contains(p) ? ArtifactGitState::ignored
                                             : ArtifactGitState::untracked;
    }
    return states;
}

// Names are matched with their case, so "obj" is compiled output but "Obj" belongs to the engine
// cache. The returned view points at a string literal and stays valid. Names without an entry,
// such as ".turbo", get the generic label.
std::string_view artifactLabelKey(std::string_view n) {
    static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> table{
        {"item.artifact.nodeModules", {"node_modules"}},
        {"item.artifact.buildOutput",
         {".next", ".nuxt", ".output", ".svelte-kit", ".astro", ".angular", "dist", "build", "out", "zig-out"}},
        {"item.artifact.compiledOutput",
         {"target", ".build", "obj", "bin", "_build", ".stack-work", "dist-newstyle", ".zig-cache", "zig-cache",
          ".cxx"}},
        {"item.artifact.pods", {"Pods"}},
        {"item.artifact.venv", {".venv", "venv"}},
        {"item.artifact.coverage", {"coverage"}},
        {"item.artifact.pythonCache", {"__pycache__", ".pytest_cache", ".mypy_cache", ".ruff_cache", ".tox", ".nox"}},
        {"item.artifact.engineCache",
         {"Library", "Temp", "Obj", "Intermediate", "DerivedDataCache", "Binaries", ".godot"}},
        {"item.artifact.vendor", {"vendor"}},
        {"item.artifact.terraform", {".terraform"}},
    };
    if (startsWith(n, "cmake-build-")) return "item.artifact.buildOutput";
    for (const auto& [key, names] : table)
        if (std::find(names.begin(), names.end(), n) != names.end()) return key;
    return "item.artifact.generic";
}

namespace {

// A candidate large enough to offer, with its size and, once looked up, the
// git repository it lies in.
struct Kept {
    // Points into the caller's candidate vector, which must outlive this object and must not be
    // resized meanwhile.
    const ArtifactCandidate* candidate;
    Measure measure;
    std::optional<fs::path> repo;
};

// Measures the candidates on the work pool and keeps those of at least
// `minBytes`, in candidate order.
std::vector<Kept> measuredCandidates(const std::vector<ArtifactCandidate>& candidates, std::int64_t minBytes,
                                     std::stop_token stop, const RecordedWalks* walks) {
    // Each measuring iteration writes only its own slot; the slots are read
    // after the loop has returned.
    std::mutex lock;
    std::vector<Measure> slots(candidates.size());
    WorkPool::shared().parallelFor(
        candidates.size(),
        [&](std::size_t i) {
            // The folder walk runs outside the lock, which is held only to store the result;
            // otherwise the workers would wait for each other.
            const Measure m = directorySize(candidates[i].url, stop, walks);
            std::lock_guard guard(lock);
            slots[i] = m;
        },
        0, stop);

    std::vector<Kept> kept;
    {
        std::lock_guard guard(lock);
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (slots[i].bytes >= minBytes) kept.push_back({&candidates[i], slots[i], std::nullopt});
    }
    return kept;
}

// What git says of the kept candidates: each candidate path's state, and the
// repositories whose state could not be read. Fills in each candidate's
// repository on the way.
struct GitStates {
    // Repository paths in standardized form; look them up in the same form.
    std::set<std::string, std::less<>> unknown;
    std::map<std::string, ArtifactGitState> states;  // candidate path -> state
};

// Works in two passes: the first finds each candidate's repository and groups the candidates by
// it, the second asks git about each group in one go.
GitStates gitStatesOf(std::vector<Kept>& kept, const ScanContext& context) {
    GitStates git;
    auto& gitUnknown = git.unknown;
    auto& states = git.states;
    // Several output folders often share a project, so the walk up to ".git" is done once per
    // project. A project without a repository is cached too.
    std::map<std::string, std::optional<fs::path>> repoCache;
    std::map<std::string, std::vector<std::size_t>> byRepo;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const std::string projectKey = kept[k].candidate->project.string();
        auto it = repoCache.find(projectKey);
        if (it == repoCache.end())
            it = repoCache.emplace(projectKey, gitRepositoryRoot(kept[k].candidate->project, context.home())).first;
        kept[k].repo = it->second;
        if (it->second) byRepo[standardized(*it->second)].push_back(k);
    }

    for (const auto& [repoPath, members] : byRepo) {
        std::vector<std::string> relative;
        const std::string prefix = repoPath + "/";
        for (std::size_t k : members) {
            const std::string c = standardized(kept[k].candidate->url);
            // Git is asked about paths below the repository: "/dev/app/web/dist" in "/dev/app"
            // becomes "web/dist".
            relative.push_back(startsWith(c, prefix) ? c.substr(prefix.size())
                                                     : kept[k].candidate->url.filename().string());
        }
        auto result = gitArtifactStates(context, repoPath, relative);
        if (!result) {
            // The rest of the group is skipped, so its candidates have no state at all;
            // artifactItems must consult this set before the states.
            gitUnknown.insert(repoPath);
            continue;
        }
        // relative was filled in the order of members, so the same index names the same candidate
        // in both.
        for (std::size_t m = 0; m < members.size(); ++m) {
            const std::string key = kept[members[m]].candidate->url.string();
            if (auto s = result->find(relative[m]); s != result->end())
                states[key] = s->second;
            else
                states.erase(key);
        }
    }

    return git;
}

}  // namespace

// Each candidate ends up withheld, offered, or offered and recommended. Optional folders are never
// recommended, and they are withheld unless git ignores them or they are virtual environments
// outside any repository. Default folders are withheld only when tracked, and the recommendation
// depends on recent activity.
std::vector<ScanItem> artifactItems(const std::vector<ArtifactCandidate>& candidates, const fs::path& container,
                                    Date now, std::int64_t minBytes, const ScanContext& context) {
    std::vector<Kept> kept = measuredCandidates(candidates, minBytes, context.stop, context.recordedWalks());
    // Nothing large enough means git is not started at all.
    if (kept.empty()) return {};

    const auto [gitUnknown, states] = gitStatesOf(kept, context);

    std::vector<ScanItem> items;
    for (const auto& k : kept) {
        const ArtifactCandidate& c = *k.candidate;
        const std::string name = c.url.filename().string();
        const bool isDefault = c.isDefault;
        bool offered = true, recencyRule = false, recommend = false;
        std::optional<std::string_view> extra;
        if (!k.repo) {
            if (isDefault) {
                recencyRule = true;
            } else if (name == ".venv" || name == "venv") {
                // Outside a repository nothing shows whether an optional name such as "dist" or
                // "vendor" is generated, so only the two virtual environment names are offered,
                // with a note.
                extra = "item.detail.artifactOptionalFmt";
            } else {
                offered = false;
            }
        } else if (gitUnknown.contains(standardized(*k.repo))) {
            if (isDefault)
                extra = "item.detail.artifactGitUnknownFmt";
            else
                offered = false;
        } else {
            // Uses the candidate's path as it stands, the same key that gitStatesOf stores.
            auto s = states.find(c.url.string());
            const auto state = s == states.end() ? ArtifactGitState::untracked : s->second;
            if (state == ArtifactGitState::tracked) {
                offered = false;
            } else if (state == ArtifactGitState::ignored) {
                if (isDefault)
                    recencyRule = true;
                else
                    extra = "item.detail.artifactOptionalFmt";
            } else {
                if (isDefault)
                    recencyRule = true;
                else
                    offered = false;
            }
        }
        if (!offered) continue;
        // Reading the dates lists many folders, so it waits until the item is known to be offered.
        const auto last = projectLastActivity(c.project, k.repo);
        if (recencyRule) {
            // 604800 seconds are seven days. Work three days ago (259200) gives the "recent" note
            // and no recommendation; eight days ago (691200) gives a recommendation. A date in the
            // future makes the difference negative and counts as recent.
            if (last && now - *last < std::chrono::seconds(604800))
                extra = "item.detail.artifactRecentFmt";
            else
                recommend = true;
        }
        const std::string base = L("item.detail.artifactFmt", L(artifactLabelKey(name)), modifiedText(last, now));
        ScanItem item;
        item.url = FileUrl::directory(c.url);
        // Starts one level above the repository or project, so that its own folder name is part of
        // the item's name and equal output folders of different projects can be told apart.
        const fs::path nameBase = (k.repo ? *k.repo : c.project).parent_path();
        item.name = relativePath(c.url, nameBase);
        // The note's format takes the basic text as its argument, so the label and date remain
        // visible with it.
        item.detail = extra ? L(*extra, base) : base;
        item.size = k.measure.bytes;
        item.fileCount = k.measure.files;
        item.section = displayPath(container, context.home());
        item.cost = CostTag::rebuildable;
        item.recommend = recommend;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace tessary::ScanEngine

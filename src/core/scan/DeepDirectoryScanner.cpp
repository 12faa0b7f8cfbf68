#include "core/scan/DeepDirectoryScanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "core/apps/AppContainerContents.h"
#include "platform/FileWalker.h"
#include "platform/MountKey.h"
#include "platform/Paths.h"
#include "platform/WorkPool.h"

namespace tessary::DeepDirectoryScanner {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxWorkers = 4;
// A root's folders this deep are measured side by side, each by its own walk
// on the work pool: one walk of a large root waits on one metadata read at a
// time. Plain walks: reading ahead inside them only adds memory.
constexpr int kSplitDepth = 2;
constexpr std::size_t kTopChildren = 8;
constexpr int kSampledNames = 30;
constexpr int kSampledFiles = 200;
constexpr std::size_t kKeptChildren = 8;
constexpr std::int64_t kDescendantFloor = 16 * 1024 * 1024;
constexpr std::size_t kDescendants = 24;
constexpr std::uint64_t kProgressEvery = 128;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// Key of a file without an extension in a folder's statistics; the AI
// service expects this exact text.
constexpr std::string_view kNoExtension = "无扩展名";

struct Totals {
    std::int64_t size = 0;
    std::int64_t files = 0;
};

struct Measurement {
    std::string path;
    int level = 0;
    bool isDirectory = false;
    bool isRootPath = false;
    // Characters of `path` that precede a descendant's relative path.
    std::size_t relativeOffset = 0;
    Measurement* parent = nullptr;  // the candidate one level up, if any
    std::int64_t size = 0;
    std::int64_t fileCount = 0;
    bool containsProtectedContent = false;
    DirEvidence evidence;
    std::map<std::string, Totals, std::less<>> descendants;
    int sampledFiles = 0;
    int sampledNames = 0;
    int hashNames = 0;
    int bundleNames = 0;
    // Files of one folder arrive together: the descendant totals of the last
    // folder seen are remembered so that its next file needs no lookup.
    std::string cachedFolder;
    std::array<Totals*, 3> cachedTotals{};
    std::size_t cachedCount = 0;
    bool cacheValid = false;
    // A stand-in for this folder in a split walk keeps its sampled keys in
    // walk order, so that merging it caps the sample exactly where one walk
    // would have.
    bool keepsOrder = false;
    std::vector<std::string> orderedKeys;
    // While parts of this folder are measured by split walks, the keys of
    // its other files wait here, in walk order among those walks' stand-ins.
    struct Pending {
        const Measurement* part = nullptr;
        std::string key;
    };
    std::vector<Pending> pending;
    int pendingKeys = 0;

    Measurement(std::string p, int lvl, bool dir) : path(std::move(p)), level(lvl), isDirectory(dir) {
        relativeOffset = path == "/" ? 1 : path.size() + 1;
    }

    std::unique_ptr<Measurement> standIn() const {
        auto m = std::make_unique<Measurement>(path, level, isDirectory);
        m->isRootPath = isRootPath;
        m->keepsOrder = true;
        return m;
    }

    void takeSample(const std::string& key) {
        if (sampledFiles >= kSampledFiles) return;
        ++evidence.extensions[key];
        ++sampledFiles;
        if (keepsOrder) orderedKeys.push_back(key);
    }

    void sample(std::string key) {
        if (pending.empty()) {
            takeSample(key);
        } else if (sampledFiles + pendingKeys < kSampledFiles) {
            pending.push_back({.part = nullptr, .key = std::move(key)});
            ++pendingKeys;
        }
    }

    // Adds what a split walk measured below this folder. A folder's direct
    // children are all met by one walk, so its names never come from two.
    void merge(const Measurement& part) {
        size += part.size;
        fileCount += part.fileCount;
        containsProtectedContent = containsProtectedContent || part.containsProtectedContent;
        for (const auto& [rel, totals] : part.descendants) {
            auto& t = descendants[rel];
            t.size += totals.size;
            t.files += totals.files;
        }
        for (const auto& name : part.evidence.topChildren) {
            if (evidence.topChildren.size() < kTopChildren) evidence.topChildren.push_back(name);
        }
        evidence.markers.insert(evidence.markers.end(), part.evidence.markers.begin(), part.evidence.markers.end());
        sampledNames = std::min(kSampledNames, sampledNames + part.sampledNames);
        hashNames += part.hashNames;
        bundleNames += part.bundleNames;
        for (const auto& key : part.orderedKeys) takeSample(key);
    }

    void resolvePending() {
        for (const auto& p : pending) {
            if (p.part != nullptr) {
                merge(*p.part);
            } else {
                takeSample(p.key);
            }
        }
        pending.clear();
        pendingKeys = 0;
    }
};

// Files with several names, so that each counts once per measurement; shared
// by the walks of one root. When the names lie in folders measured side by
// side, which of them counts depends on which walk meets it first.
class LinkedFiles {
public:
    bool firstSight(dev_t device, ino_t inode) {
        std::lock_guard lock(mutex_);
        return seen_.insert({device, inode}).second;
    }

private:
    std::mutex mutex_;
    std::set<std::pair<dev_t, ino_t>> seen_;
};

// Shared by the workers of one call: throttles the caller's progress.
class ProgressGate {
public:
    explicit ProgressGate(const PathCallback& callback) : callback_(callback) {}
    void report(std::string_view path) {
        if (!callback_) return;
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(mutex_);
            if (reported_ && now - last_ < kProgressInterval) return;
            reported_ = true;
            last_ = now;
        }
        callback_(fs::path(std::string(path)));
    }

private:
    const PathCallback& callback_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point last_{};
    bool reported_ = false;
};

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lower(std::string_view s) {
    if (isAscii(s)) {
        std::string out(s);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
        .toLower()
        .toUTF8String(out);
    return out;
}

bool isHexOrHyphen(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

struct Walk {
    const Request& request;
    const std::set<std::string, std::less<>>& rootPaths;
    ProgressGate& progress;
    const PathCallback& onVisit;
    LinkedFiles& linked;
    int baseLevel = 0;  // level of the walk's root: a split walk starts below the root

    std::vector<std::unique_ptr<Measurement>> kept{};  // roots and reportable children
    // Finished, but parts of them are still measured by split walks.
    std::vector<std::unique_ptr<Measurement>> waiting{};
    std::vector<std::unique_ptr<Measurement>> stack{};
    std::vector<int> hiddenLevels{};
    std::uint64_t counter = 0;

    // A finished child that cannot be reported is dropped right away.
    void finish(std::unique_ptr<Measurement> m) {
        if (!m->pending.empty()) {
            waiting.push_back(std::move(m));
        } else if (m->isRootPath || (m->size >= request.minimum && !m->containsProtectedContent)) {
            kept.push_back(std::move(m));
        }
    }

    void popTo(int level) {
        while (!stack.empty() && stack.back()->level >= level) {
            auto m = std::move(stack.back());
            stack.pop_back();
            finish(std::move(m));
        }
        while (!hiddenLevels.empty() && hiddenLevels.back() >= level) hiddenLevels.pop_back();
    }

    Measurement* parentCandidate(int level) const {
        return !stack.empty() && stack.back()->level == level - 1 ? stack.back().get() : nullptr;
    }

    void sampleName(Measurement& parent, std::string_view name) const {
        if (parent.evidence.topChildren.size() < kTopChildren) parent.evidence.topChildren.emplace_back(name);
        if (std::find(request.projectMarkers.begin(), request.projectMarkers.end(), name) !=
            request.projectMarkers.end()) {
            parent.evidence.markers.emplace_back(name);
        }
        if (parent.sampledNames < kSampledNames) {
            ++parent.sampledNames;
            if (looksLikeHash(name)) {
                ++parent.hashNames;
            } else if (name.starts_with("com.") || name.starts_with("org.")) {
                ++parent.bundleNames;
            }
        }
    }

    void addDescendants(Measurement& m, std::string_view path, std::int64_t size) const {
        if (path.size() <= m.relativeOffset) return;
        const std::string_view rel = path.substr(m.relativeOffset);
        // Up to three folder prefixes: "a", "a/b", "a/b/c".
        std::array<std::size_t, 3> ends{};
        std::size_t count = 0;
        for (std::size_t pos = rel.find('/'); pos != std::string_view::npos && count < 3;
             pos = rel.find('/', pos + 1)) {
            if (pos > 0 && (count == 0 || pos > ends[count - 1] + 1)) ends[count++] = pos;
        }
        if (count == 0) return;
        const std::string_view deepest = rel.substr(0, ends[count - 1]);
        if (!m.cacheValid || m.cachedFolder != deepest) {
            for (std::size_t i = 0; i < count; ++i) {
                const std::string_view key = rel.substr(0, ends[i]);
                auto it = m.descendants.find(key);
                if (it == m.descendants.end()) it = m.descendants.emplace(std::string(key), Totals{}).first;
                m.cachedTotals[i] = &it->second;
            }
            m.cachedFolder.assign(deepest);
            m.cachedCount = count;
            m.cacheValid = true;
        }
        for (std::size_t i = 0; i < m.cachedCount; ++i) {
            m.cachedTotals[i]->size += size;
            m.cachedTotals[i]->files += 1;
        }
    }

    void addFile(const FileWalker::Entry& e) {
        const auto size = static_cast<std::int64_t>(e.allocatedSize);
        const int hiddenLevel = hiddenLevels.empty() ? 0 : hiddenLevels.back();
        std::string extKey;
        bool extReady = false;
        for (auto& mp : stack) {
            Measurement& m = *mp;
            m.size += size;
            m.fileCount += 1;
            // Hidden files and the contents of hidden folders are counted but
            // not described by the folders above them.
            if (m.isDirectory && m.level < hiddenLevel) continue;
            if (m.sampledFiles + m.pendingKeys < kSampledFiles) {
                if (!extReady) {
                    extKey = lowerExtension(e.name);
                    extReady = true;
                }
                std::string key = ".";
                if (!extKey.empty()) {
                    key += extKey;
                } else if (m.isDirectory) {
                    key += kNoExtension;
                }
                m.sample(std::move(key));
            }
            if (m.isDirectory) addDescendants(m, e.path, size);
        }
    }

    FileWalker::WalkAction visit(const FileWalker::Entry& e) {
        if (e.depth == 0) return FileWalker::WalkAction::proceed;
        const int level = baseLevel + e.depth;
        popTo(level);
        const fs::path entryPath = onVisit ? fs::path(std::string(e.path)) : fs::path();
        if (onVisit) onVisit(entryPath);
        if (e.name == AppContainerContents::metadataName &&
            AppContainerContents::isContainerRoot(std::string(Paths::parent(e.path)), request.home)) {
            return FileWalker::WalkAction::proceed;
        }
        if (counter % kProgressEvery == 0) progress.report(e.path);
        ++counter;
        if (e.stat == nullptr) return FileWalker::WalkAction::proceed;

        Measurement* parent = parentCandidate(level);
        bool childOfRootPath = false;
        if (parent != nullptr && parent->isRootPath) {
            if (!request.protectedExtensions.empty() && request.protectedExtensions.contains(lowerExtension(e.name))) {
                for (auto& m : stack) m->containsProtectedContent = true;
                return FileWalker::WalkAction::skipDescendants;
            }
            childOfRootPath = true;
        }
        if (parent != nullptr) sampleName(*parent, e.name);
        if (e.isSymlink()) return FileWalker::WalkAction::proceed;

        const bool isRootPath = e.isDirectory() && rootPaths.contains(e.path);
        if (childOfRootPath || isRootPath) {
            auto m = std::make_unique<Measurement>(std::string(e.path), level, e.isDirectory());
            m->isRootPath = isRootPath;
            m->parent = parent;
            stack.push_back(std::move(m));
        }
        if (e.isHidden) hiddenLevels.push_back(level);
        if (e.isFile() && (e.stat->st_nlink <= 1 || linked.firstSight(e.device, e.inode))) addFile(e);
        return FileWalker::WalkAction::proceed;
    }
};

Probe makeProbe(const Measurement& m, const std::vector<std::string>& projectMarkers) {
    Probe p;
    p.url = m.path;
    p.isDirectory = m.isDirectory;
    p.size = m.size;
    p.fileCount = m.fileCount;
    p.evidence.extensions = m.evidence.extensions;
    p.evidence.topChildren = m.evidence.topChildren;
    for (const auto& marker : projectMarkers) {
        if (std::find(m.evidence.markers.begin(), m.evidence.markers.end(), marker) != m.evidence.markers.end()) {
            p.evidence.markers.push_back(marker);
        }
    }
    if (m.sampledNames == 0) {
        p.evidence.namingPattern = m.isDirectory ? m.evidence.namingPattern : "human";
    } else if (2 * m.hashNames >= m.sampledNames) {
        p.evidence.namingPattern = "hash";
    } else if (2 * m.bundleNames >= m.sampledNames) {
        p.evidence.namingPattern = "bundle-id";
    } else {
        p.evidence.namingPattern = "human";
    }
    std::vector<std::pair<std::string_view, Totals>> nodes;
    for (const auto& [path, totals] : m.descendants) {
        if (totals.size >= kDescendantFloor) nodes.emplace_back(path, totals);
    }
    std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
        if (a.second.size != b.second.size) return a.second.size > b.second.size;
        return a.first < b.first;
    });
    if (nodes.size() > kDescendants) nodes.resize(kDescendants);
    for (const auto& [path, totals] : nodes) {
        p.evidence.descendants.push_back(
            DirEvidenceNode{.path = std::string(path), .sizeBytes = totals.size, .fileCount = totals.files});
    }
    return p;
}

// A folder at the split depth, measured by its own walk. The walk starts
// with stand-ins for the candidates above it, merged into them afterwards.
struct SplitWalk {
    std::string path;
    Walk walk;
    std::vector<std::pair<const Measurement*, Measurement*>> standIns;  // stand-in, candidate
};

// Walks a root in one go. Its folders are read ahead by the work pool; the
// visitor still sees them in walk order, which the candidates' stack relies on.
bool walkWhole(const std::string& root, Walk& walk, std::stop_token stop) {
    auto walked = FileWalker::walkParallel(
        root, [&](const FileWalker::Entry& e) { return walk.visit(e); },
        [](const Error&) { return FileWalker::WalkAction::proceed; }, FileWalker::Options{.oneFileSystem = true}, stop);
    return walked && walked->outcome == FileWalker::Outcome::completed;
}

// Walks the top of a root and hands each folder at the split depth to a walk
// of its own, all side by side; then merges what they measured in walk order,
// so that the result is the one walk's, and decides which waiting candidates
// are kept.
bool walkSplit(const std::string& root, Walk& walk, std::stop_token stop) {
    const auto rootMount = MountKey::at(AT_FDCWD, root.c_str());
    std::vector<std::unique_ptr<SplitWalk>> splits;
    auto top = FileWalker::walk(
        root,
        [&](const FileWalker::Entry& e) {
            const auto action = walk.visit(e);
            if (e.depth < kSplitDepth || action != FileWalker::WalkAction::proceed || !e.isDirectory()) {
                return action;
            }
            // A folder the one walk would not enter (another mount) is not walked either.
            const auto mount = MountKey::at(e.parentFd, e.atName);
            if (!rootMount || !mount || !mount->sameAs(*rootMount)) return FileWalker::WalkAction::skipDescendants;
            auto split = std::make_unique<SplitWalk>(SplitWalk{.path = std::string(e.path),
                                                               .walk = Walk{.request = walk.request,
                                                                            .rootPaths = walk.rootPaths,
                                                                            .progress = walk.progress,
                                                                            .onVisit = walk.onVisit,
                                                                            .linked = walk.linked,
                                                                            .baseLevel = kSplitDepth},
                                                               .standIns = {}});
            split->walk.hiddenLevels = walk.hiddenLevels;
            for (auto& candidate : walk.stack) {
                auto standIn = candidate->standIn();
                candidate->pending.push_back({.part = standIn.get(), .key = {}});
                split->standIns.emplace_back(standIn.get(), candidate.get());
                split->walk.stack.push_back(std::move(standIn));
            }
            splits.push_back(std::move(split));
            return FileWalker::WalkAction::skipDescendants;
        },
        [](const Error&) { return FileWalker::WalkAction::proceed; },
        FileWalker::Options{.maxDepth = kSplitDepth, .oneFileSystem = true}, stop);
    if (!top || top->outcome != FileWalker::Outcome::completed) return false;

    std::atomic<bool> cut = false;
    WorkPool::shared().parallelFor(
        splits.size(),
        [&](std::size_t i) {
            SplitWalk& split = *splits[i];
            auto walked = FileWalker::walk(
                split.path, [&](const FileWalker::Entry& e) { return split.walk.visit(e); },
                [](const Error&) { return FileWalker::WalkAction::proceed; },
                FileWalker::Options{.oneFileSystem = true}, stop);
            // A folder that cannot be opened any more counts as empty, as in one walk.
            if (walked && walked->outcome != FileWalker::Outcome::completed) cut = true;
            split.walk.popTo(kSplitDepth + 1);
        },
        0, stop);
    if (cut || stop.stop_requested()) return false;

    walk.popTo(0);
    for (auto& m : walk.kept) m->resolvePending();
    for (auto& m : walk.waiting) m->resolvePending();
    for (auto& split : splits) {
        for (auto& m : split->walk.kept) {
            for (const auto& [standIn, candidate] : split->standIns) {
                if (m->parent == standIn) m->parent = candidate;
            }
            walk.kept.push_back(std::move(m));
        }
    }
    auto waiting = std::move(walk.waiting);
    for (auto& m : waiting) walk.finish(std::move(m));
    return true;
}

std::vector<Probe> measure(const std::string& root, const Request& request,
                           const std::set<std::string, std::less<>>& rootPaths, ProgressGate& progress,
                           const PathCallback& onVisit, std::stop_token stop) {
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};

    LinkedFiles linked;
    Walk walk{.request = request, .rootPaths = rootPaths, .progress = progress, .onVisit = onVisit, .linked = linked};
    auto rootMeasurement = std::make_unique<Measurement>(root, 0, true);
    rootMeasurement->isRootPath = true;
    walk.stack.push_back(std::move(rootMeasurement));
    progress.report(root);

    // A cancelled walk reports nothing rather than sizes that are too small.
    if (request.concurrent) {
        if (!walkSplit(root, walk, stop)) return {};
    } else {
        if (!walkWhole(root, walk, stop)) return {};
        walk.popTo(0);
    }

    std::vector<const Measurement*> chosen;
    for (const auto& r : walk.kept) {
        if (!r->isRootPath) continue;
        std::vector<const Measurement*> children;
        for (const auto& c : walk.kept) {
            if (c->parent == r.get() && c->size >= request.minimum && !c->containsProtectedContent) {
                children.push_back(c.get());
            }
        }
        std::sort(children.begin(), children.end(), [](const Measurement* a, const Measurement* b) {
            if (a->size != b->size) return a->size > b->size;
            return a->path < b->path;
        });
        if (children.size() > kKeptChildren) children.resize(kKeptChildren);
        if (children.empty()) {
            if (r->size >= request.minimum && !r->containsProtectedContent) chosen.push_back(r.get());
        } else {
            chosen.insert(chosen.end(), children.begin(), children.end());
        }
    }
    std::vector<Probe> probes;
    probes.reserve(chosen.size());
    for (const Measurement* m : chosen) probes.push_back(makeProbe(*m, request.projectMarkers));
    std::sort(probes.begin(), probes.end(),
              [](const Probe& a, const Probe& b) { return a.url.native() < b.url.native(); });
    return probes;
}

bool sameMount(const std::string& a, const std::string& b) {
    const auto ka = MountKey::at(AT_FDCWD, a.c_str());
    const auto kb = MountKey::at(AT_FDCWD, b.c_str());
    return ka && kb && ka->sameAs(*kb);
}

}  // namespace

bool looksLikeHash(std::string_view name) {
    // The name without its last extension, as the naming sample takes it.
    std::string_view base = name;
    const auto dot = base.rfind('.');
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < base.size()) base = base.substr(0, dot);
    return base.size() >= 16 && std::all_of(base.begin(), base.end(), isHexOrHyphen);
}

std::string lowerExtension(std::string_view name) { return lower(Paths::extension(name)); }

std::vector<Probe> scan(const Request& request, const PathCallback& onProgress, const PathCallback& onVisit,
                        std::stop_token stop) {
    std::vector<std::string> roots;
    for (const auto& given : request.roots) {
        struct stat st {};
        if (::lstat(given.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        char* resolved = ::realpath(given.c_str(), nullptr);
        if (resolved == nullptr) continue;
        roots.emplace_back(resolved);
        std::free(resolved);
    }
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    // A nested root is measured inside the walk of the root that holds it,
    // unless it lies on another mounted file system, which that walk never
    // enters: then it is walked on its own.
    std::set<std::string, std::less<>> rootPaths(roots.begin(), roots.end());
    std::vector<std::string> outer;
    for (const auto& r : roots) {
        const auto holder = std::find_if(roots.begin(), roots.end(), [&](const std::string& o) {
            return o != r && (o == "/" || r.starts_with(o + "/"));
        });
        if (holder == roots.end()) {
            outer.push_back(r);
        } else if (!sameMount(*holder, r)) {
            outer.push_back(r);
            rootPaths.erase(r);
        }
    }
    roots = std::move(outer);
    if (roots.empty()) return {};

    const std::size_t workers = request.concurrent ? std::min(roots.size(), kMaxWorkers) : 1;
    ProgressGate progress(onProgress);
    std::mutex resultsLock;
    std::vector<std::vector<Probe>> slots(roots.size());
    WorkPool::shared().parallelFor(
        workers,
        [&](std::size_t w) {
            for (std::size_t i = w; i < roots.size(); i += workers) {
                if (stop.stop_requested()) return;
                auto probes = measure(roots[i], request, rootPaths, progress, onVisit, stop);
                std::lock_guard lock(resultsLock);
                slots[i] = std::move(probes);
            }
        },
        workers);

    std::vector<Probe> result;
    std::lock_guard lock(resultsLock);
    for (auto& slot : slots) std::move(slot.begin(), slot.end(), std::back_inserter(result));
    return result;
}

}  // namespace tessary::DeepDirectoryScanner

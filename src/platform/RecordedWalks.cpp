#include "platform/RecordedWalks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/MountKey.h"
#include "platform/Paths.h"
#include "platform/WorkPool.h"

namespace tessary {

namespace {

using FileWalker::Entry;
using FileWalker::Options;
using FileWalker::Outcome;
using FileWalker::Summary;
using FileWalker::WalkAction;

// Folders this deep below a recorded folder are recorded by walks of their
// own, side by side: one walk waits on one metadata read at a time.
constexpr int kSplitDepth = 2;

// What a walk keeps of an entry's status; the rest of `struct stat` reads 0.
struct Status {
    std::uint32_t mode = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t links = 0;
    std::int64_t size = 0;
    std::int64_t blocks = 0;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};

    static Status of(const struct stat& st) {
        return {.mode = st.st_mode,
                .uid = st.st_uid,
                .gid = st.st_gid,
                .links = static_cast<std::uint32_t>(st.st_nlink),
                .size = st.st_size,
                .blocks = st.st_blocks,
                .device = st.st_dev,
                .inode = st.st_ino,
                .modified = st.st_mtim};
    }

    struct stat toStat() const {
        struct stat st {};
        st.st_mode = mode;
        st.st_uid = uid;
        st.st_gid = gid;
        st.st_nlink = links;
        st.st_size = size;
        st.st_blocks = blocks;
        st.st_dev = device;
        st.st_ino = inode;
        st.st_mtim = modified;
        return st;
    }
};

// One recorded entry, or an entry that could not be examined (statError).
struct Node {
    std::uint32_t nameOffset = 0;
    std::uint32_t nameLength = 0;
    std::uint32_t end = 0;   // index just past its descendants in its part
    std::int32_t part = -1;  // the part holding its descendants, when recorded apart
    int statError = 0;
    // For a folder: the error met entering it. An early one (it could not be
    // opened, or was another folder by then) keeps it from being entered; a
    // late one (its listing failed) comes once it is entered.
    int enterError = 0;
    std::uint8_t enterWhat = 0;  // index into kWhat
    bool enterErrorEarly = false;
    // A folder's mount, when it could be read: its id, else its device.
    bool mountKnown = false;
    bool mountHasId = false;
    std::uint64_t mountId = 0;
    Status status;

    bool isDirectory() const { return statError == 0 && S_ISDIR(status.mode); }
    std::optional<MountKey> mount() const {
        if (!mountKnown) return std::nullopt;
        return MountKey{.device = status.device,
                        .mount = mountHasId ? std::optional<std::uint64_t>(mountId) : std::nullopt};
    }
    void setMount(const std::optional<MountKey>& key) {
        mountKnown = key.has_value();
        mountHasId = key && key->mount.has_value();
        mountId = mountHasId ? *key->mount : 0;
    }
    void setEnterError(int code, std::uint8_t what);
};

// The entries of one walk in walk order: a folder's descendants follow it.
struct Part {
    std::vector<Node> nodes;
    std::string names;

    std::string_view name(const Node& n) const { return std::string_view(names).substr(n.nameOffset, n.nameLength); }
};

// The errors a walk reports, by what it was doing.
constexpr std::array<const char*, 5> kWhat = {"", "cannot examine", "cannot open folder", "cannot list folder",
                                              "folder changed during the walk"};
constexpr std::uint8_t kCannotExamine = 1;
constexpr std::uint8_t kCannotOpen = 2;
constexpr std::uint8_t kCannotList = 3;

// The index of a walk's error in kWhat; 0 for none of them.
std::uint8_t knownWhat(const std::string& message) {
    for (std::uint8_t i = 1; i < kWhat.size(); ++i)
        if (message == kWhat[i]) return i;
    return 0;
}

// Only a failed listing comes once the folder is entered.
void Node::setEnterError(int code, std::uint8_t what) {
    if (enterError != 0) return;
    enterError = code;
    enterWhat = what;
    enterErrorEarly = what != kCannotList;
}

// Builds one part from the entries and errors of one walk, in walk order.
class PartBuilder {
public:
    PartBuilder(Part& part, std::string root, int baseDepth) : part_(part), root_(std::move(root)), base_(baseDepth) {}

    void add(const Entry& e, int depth) {
        closeTo(depth);
        Node n;
        n.nameOffset = static_cast<std::uint32_t>(part_.names.size());
        n.nameLength = static_cast<std::uint32_t>(e.name.size());
        part_.names.append(e.name);
        n.status = Status::of(*e.stat);
        if (e.isDirectory()) n.setMount(MountKey::at(e.parentFd, e.atName));
        part_.nodes.push_back(std::move(n));
        open_.push_back({part_.nodes.size() - 1, depth});
        lastPath_.assign(e.path);
    }

    // An error of the walk: of entering the entry just added, or of an entry
    // that could not be examined.
    void error(const Error& err) {
        const std::uint8_t what = knownWhat(err.message);
        if (what == 0) return;
        if (!part_.nodes.empty() && err.path == lastPath_ && !open_.empty() &&
            open_.back().index == part_.nodes.size() - 1) {
            part_.nodes.back().setEnterError(err.code, what);
            return;
        }
        if (what != kCannotExamine || err.path.size() <= root_.size()) return;
        // Its depth below the walk's root: one more than the slashes in between.
        const std::string_view rel = std::string_view(err.path).substr(root_.size());
        int depth = base_;
        for (char c : rel)
            if (c == '/') ++depth;
        if (root_.ends_with('/')) ++depth;
        closeTo(depth);
        Node n;
        const std::string name = Paths::lastComponent(err.path);
        n.nameOffset = static_cast<std::uint32_t>(part_.names.size());
        n.nameLength = static_cast<std::uint32_t>(name.size());
        part_.names.append(name);
        n.statError = err.code;
        part_.nodes.push_back(std::move(n));
        part_.nodes.back().end = static_cast<std::uint32_t>(part_.nodes.size());
        lastPath_.clear();
    }

    void finish() { closeTo(std::numeric_limits<int>::min()); }

private:
    struct Open {
        std::size_t index;
        int depth;
    };

    // Ends the folders that the next entry, at `depth`, lies beside or above.
    void closeTo(int depth) {
        while (!open_.empty() && open_.back().depth >= depth) {
            part_.nodes[open_.back().index].end = static_cast<std::uint32_t>(part_.nodes.size());
            open_.pop_back();
        }
    }

    Part& part_;
    std::string root_;
    int base_ = 0;
    std::vector<Open> open_;
    std::string lastPath_;
};

// One recorded folder: part 0 holds the folder itself (node 0) and its top
// levels; the folders at the split depth point to the parts below them.
struct Recording {
    std::string root;
    std::vector<Part> parts;
    bool complete = false;
};

Recording record(const std::string& root, std::stop_token stop) {
    Recording rec;
    rec.root = root;
    rec.parts.emplace_back();
    PartBuilder top(rec.parts[0], root, 0);
    struct Split {
        std::size_t node;
        std::string path;
    };
    std::vector<Split> splits;
    auto walked = FileWalker::walk(
        root,
        [&](const Entry& e) {
            top.add(e, e.depth);
            if (e.depth < kSplitDepth || !e.isDirectory()) return WalkAction::proceed;
            splits.push_back({rec.parts[0].nodes.size() - 1, std::string(e.path)});
            return WalkAction::skipDescendants;
        },
        [&](const Error& err) {
            top.error(err);
            return WalkAction::proceed;
        },
        Options{.maxDepth = kSplitDepth}, stop);
    top.finish();
    if (!walked || walked->outcome != Outcome::completed) return rec;

    const std::size_t first = rec.parts.size();
    rec.parts.resize(first + splits.size());
    std::atomic<bool> cut = false;
    WorkPool::shared().parallelFor(
        splits.size(),
        [&](std::size_t i) {
            Part& part = rec.parts[first + i];
            PartBuilder below(part, splits[i].path, 0);
            bool rootSeen = false;
            Node* holder = &rec.parts[0].nodes[splits[i].node];
            auto r = FileWalker::walk(
                splits[i].path,
                [&](const Entry& e) {
                    // The folder itself is in the top part.
                    if (e.depth == 0) {
                        rootSeen = true;
                        return WalkAction::proceed;
                    }
                    below.add(e, e.depth);
                    return WalkAction::proceed;
                },
                [&](const Error& err) {
                    // Errors of entering the folder itself belong to its node.
                    if (err.path == splits[i].path) {
                        if (const std::uint8_t what = knownWhat(err.message)) holder->setEnterError(err.code, what);
                        return WalkAction::proceed;
                    }
                    below.error(err);
                    return WalkAction::proceed;
                },
                Options{}, stop);
            below.finish();
            if (!r) {
                // Gone or unreadable since the top walk examined it.
                holder->setEnterError(r.error().code, kCannotOpen);
            } else if (r->outcome != Outcome::completed || !rootSeen) {
                cut = true;
            }
        },
        0, stop);
    for (std::size_t i = 0; i < splits.size(); ++i)
        rec.parts[0].nodes[splits[i].node].part = static_cast<std::int32_t>(first + i);
    rec.complete = !cut && !stop.stop_requested();
    return rec;
}

// Where a folder's entries lie: nodes [begin, end) of a part.
struct Range {
    const Part* part = nullptr;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

Range childrenOf(const Recording& rec, const Part& part, std::uint32_t index) {
    const Node& n = part.nodes[index];
    if (n.part >= 0) {
        const Part& below = rec.parts[static_cast<std::size_t>(n.part)];
        return {&below, 0, static_cast<std::uint32_t>(below.nodes.size())};
    }
    return {&part, index + 1, n.end};
}

// The node of `root` in the recording, when the recording shows it.
std::optional<std::pair<const Part*, std::uint32_t>> locate(const Recording& rec, std::string_view root) {
    if (rec.parts.empty() || rec.parts[0].nodes.empty()) return std::nullopt;
    const Part* part = &rec.parts[0];
    std::uint32_t index = 0;
    if (root == rec.root) return std::make_pair(part, index);
    if (!root.starts_with(rec.root)) return std::nullopt;
    std::string_view rest = root.substr(rec.root.size());
    if (!rec.root.ends_with('/')) {
        if (!rest.starts_with('/')) return std::nullopt;
        rest.remove_prefix(1);
    }
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Only plain names: "." and ".." and doubled slashes are the disk's business.
        if (name.empty() || name == "." || name == "..") return std::nullopt;
        const Node& folder = part->nodes[index];
        if (!folder.isDirectory() || folder.enterError != 0) return std::nullopt;
        const Range r = childrenOf(rec, *part, index);
        bool found = false;
        for (std::uint32_t i = r.begin; i < r.end; i = r.part->nodes[i].end) {
            if (r.part->name(r.part->nodes[i]) == name) {
                part = r.part;
                index = i;
                found = true;
                break;
            }
        }
        if (!found || part->nodes[index].statError != 0) return std::nullopt;
    }
    return std::make_pair(part, index);
}

// FileWalker::walk over a recording, from the node of `root`.
class Replay {
public:
    Replay(const Recording& rec, const FileWalker::Visitor& visit, const FileWalker::ErrorHandler& onError,
           const Options& options, std::stop_token stop)
        : rec_(rec), visit_(visit), onError_(onError), options_(options), stop_(std::move(stop)) {}

    Summary run(const std::string& root, const Part& part, std::uint32_t index) {
        if (stop_.stop_requested()) {
            summary_.outcome = Outcome::cancelled;
            return summary_;
        }
        path_ = root;
        const Node& n = part.nodes[index];
        const WalkAction action = report(n, Paths::lastComponent(root), 0);
        if (halted_ || !n.isDirectory() || action != WalkAction::proceed || options_.maxDepth <= 0) return summary_;
        if (n.enterError != 0) {
            fail(n.enterError, kWhat[n.enterWhat]);
            if (halted_ || n.enterErrorEarly) return summary_;
        }
        rootDevice_ = n.status.device;
        if (options_.oneFileSystem) rootMount_ = n.mount();
        const Range r = childrenOf(rec_, part, index);
        stack_.push_back({r, path_.size(), 1});
        loop();
        return summary_;
    }

private:
    struct Frame {
        Range range;
        std::size_t pathLength = 0;
        int depth = 0;  // of its entries
    };

    void fail(int code, const char* what) {
        ++summary_.errors;
        if (onError_ && onError_(Error::fromErrno(code, what, path_)) == WalkAction::stop) {
            summary_.outcome = Outcome::stopped;
            halted_ = true;
        }
    }

    WalkAction report(const Node& n, std::string_view name, int depth) {
        const struct stat st = n.status.toStat();
        const Entry e = FileWalker::entryOf(st, path_, name, depth, AT_FDCWD, path_.c_str());
        ++summary_.entries;
        const WalkAction action = visit_(e);
        if (action == WalkAction::stop) {
            summary_.outcome = Outcome::stopped;
            halted_ = true;
        }
        return action;
    }

    void loop() {
        while (!stack_.empty() && !halted_) {
            Frame& f = stack_.back();
            if (f.range.begin >= f.range.end) {
                stack_.pop_back();
                continue;
            }
            const Part& part = *f.range.part;
            const std::uint32_t index = f.range.begin;
            const Node& n = part.nodes[index];
            f.range.begin = n.end;
            if (stop_.stop_requested()) {
                summary_.outcome = Outcome::cancelled;
                halted_ = true;
                break;
            }
            path_.resize(f.pathLength);
            if (path_.empty() || path_.back() != '/') path_.push_back('/');
            const std::string_view name = part.name(n);
            path_.append(name);
            if (n.statError != 0) {
                fail(n.statError, kWhat[kCannotExamine]);
                continue;
            }
            const int depth = f.depth;
            const WalkAction action = report(n, name, depth);
            if (halted_) break;
            if (!n.isDirectory() || action != WalkAction::proceed || depth >= options_.maxDepth) continue;
            if (options_.oneFileSystem && n.status.device != rootDevice_) continue;
            if (n.enterError != 0 && n.enterErrorEarly) {
                fail(n.enterError, kWhat[n.enterWhat]);
                continue;
            }
            if (options_.oneFileSystem && rootMount_) {
                const auto mount = n.mount();
                if (mount && !mount->sameAs(*rootMount_)) continue;
            }
            if (n.enterError != 0) {
                fail(n.enterError, kWhat[n.enterWhat]);
                if (halted_) break;
            }
            // `f` may move when the stack grows.
            const Range below = childrenOf(rec_, part, index);
            stack_.push_back({below, path_.size(), depth + 1});
        }
    }

    const Recording& rec_;
    const FileWalker::Visitor& visit_;
    const FileWalker::ErrorHandler& onError_;
    const Options& options_;
    std::stop_token stop_;
    std::string path_;
    std::vector<Frame> stack_;
    dev_t rootDevice_ = 0;
    std::optional<MountKey> rootMount_;
    Summary summary_;
    bool halted_ = false;
};

}  // namespace

struct RecordedWalks::Impl {
    struct Slot {
        std::string folder;
        std::mutex lock;
        std::condition_variable ready;
        bool started = false;
        bool done = false;
        Recording recording;
    };
    std::vector<std::unique_ptr<Slot>> slots;
    std::atomic<std::size_t> recorded{0};

    // The slot of the folder holding `root`: the deepest one.
    Slot* holder(std::string_view root) const {
        Slot* best = nullptr;
        for (const auto& s : slots) {
            const std::string& f = s->folder;
            const bool inside =
                root == f || (root.starts_with(f) && (f.ends_with('/') || root.substr(f.size()).starts_with('/')));
            if (inside && (!best || f.size() > best->folder.size())) best = s.get();
        }
        return best;
    }

    // The recording of the slot's folder, made by the first caller.
    const Recording* recording(Slot& slot, std::stop_token stop) {
        std::unique_lock guard(slot.lock);
        if (!slot.started) {
            slot.started = true;
            guard.unlock();
            Recording made = record(slot.folder, stop);
            guard.lock();
            slot.recording = std::move(made);
            slot.done = true;
            ++recorded;
            slot.ready.notify_all();
        } else {
            slot.ready.wait(guard, [&] { return slot.done; });
        }
        return slot.recording.complete ? &slot.recording : nullptr;
    }
};

RecordedWalks::RecordedWalks(std::vector<std::string> folders) : impl_(std::make_unique<Impl>()) {
    for (auto& f : folders) {
        auto slot = std::make_unique<Impl::Slot>();
        slot->folder = std::move(f);
        impl_->slots.push_back(std::move(slot));
    }
}

RecordedWalks::~RecordedWalks() = default;

std::optional<std::expected<Summary, Error>> RecordedWalks::walk(const std::string& root,
                                                                 const FileWalker::Visitor& visit,
                                                                 const FileWalker::ErrorHandler& onError,
                                                                 const Options& options, std::stop_token stop) const {
    Impl::Slot* slot = impl_->holder(root);
    if (slot == nullptr) return std::nullopt;
    const Recording* rec = impl_->recording(*slot, stop);
    if (rec == nullptr) return std::nullopt;
    const auto found = locate(*rec, root);
    if (!found) return std::nullopt;
    Replay replay(*rec, visit, onError, options, std::move(stop));
    return replay.run(root, *found->first, found->second);
}

std::expected<Summary, Error> RecordedWalks::walkFolder(const RecordedWalks* walks, const std::string& root,
                                                        const FileWalker::Visitor& visit,
                                                        const FileWalker::ErrorHandler& onError, const Options& options,
                                                        std::stop_token stop, bool unordered) {
    if (walks != nullptr) {
        if (auto replayed = walks->walk(root, visit, onError, options, stop)) return std::move(*replayed);
    }
    if (unordered) return FileWalker::walkUnordered(root, visit, onError, options, std::move(stop));
    return FileWalker::walk(root, visit, onError, options, std::move(stop));
}

std::size_t RecordedWalks::recordedCount() const { return impl_->recorded.load(); }

}  // namespace tessary

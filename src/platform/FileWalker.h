#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace tessary {

// A depth-first, pre-order walk of a folder tree over openat/fstatat. It never
// follows a symbolic link: links are reported as links and never entered,
// also when the root itself is one. Runs on the calling thread; cancelled by
// the stop token, polled before every entry. Names are raw bytes (newlines
// and invalid UTF-8 included); order within a folder is the order the file
// system lists it. The walk is iterative and keeps a bounded number of
// descriptors open however deep the tree goes: a shallower folder is closed
// while its deep subfolders are walked and reopened (and checked to be the
// same folder) on the way back; one that was replaced meanwhile is reported
// as changed and its remaining entries are left out.
namespace FileWalker {

enum class EntryType : std::uint8_t { file, directory, symlink, other };

enum class WalkAction : std::uint8_t {
    proceed,
    skipDescendants,  // for a folder: do not enter it; otherwise the same as proceed
    stop,             // end the walk now
};

// One entry as the visitor sees it. The string views and the descriptor are
// valid only during the visitor call (they point into reused buffers).
struct Entry {
    std::string_view path;  // root path joined with the names below it
    std::string_view name;  // last component ("/" for the root "/")
    int depth = 0;          // 0 for the root
    EntryType type = EntryType::other;
    const struct stat* stat = nullptr;  // lstat of the entry
    std::uint64_t logicalSize = 0;      // st_size
    std::uint64_t allocatedSize = 0;    // st_blocks x 512 (sparse files: less than logical)
    dev_t device = 0;
    ino_t inode = 0;
    bool isHidden = false;   // name begins with "."
    bool isPackage = false;  // a folder whose extension is a bundle extension
    // For fd-relative follow-up calls (unlinkat, openat with O_NOFOLLOW):
    // the open parent folder and the name in it. For the root, parentFd is
    // AT_FDCWD and atName is the whole root path.
    int parentFd = -1;
    const char* atName = nullptr;

    bool isDirectory() const { return type == EntryType::directory; }
    bool isFile() const { return type == EntryType::file; }
    bool isSymlink() const { return type == EntryType::symlink; }
};

struct Options {
    // Deepest depth reported; folders at this depth are not entered.
    // 0 reports the root only.
    int maxDepth = std::numeric_limits<int>::max();
    // Do not enter folders on another mounted file system than the root
    // (another device, or another mount of the same one); they are still
    // reported.
    bool oneFileSystem = false;
};

enum class Outcome : std::uint8_t { completed, stopped, cancelled };

struct Summary {
    Outcome outcome = Outcome::completed;
    std::uint64_t entries = 0;  // entries handed to the visitor
    std::uint64_t errors = 0;   // errors handed to the error handler
};

using Visitor = std::function<WalkAction(const Entry&)>;
// Told about every entry that cannot be read (stat failed, folder cannot be
// opened or listed); the walk goes on unless it answers stop. May be empty.
using ErrorHandler = std::function<WalkAction(const Error&)>;

// Walks `root`. Fails only when the root itself cannot be examined; every
// later problem goes to onError.
[[nodiscard]] std::expected<Summary, Error> walk(const std::string& root, const Visitor& visit,
                                                 const ErrorHandler& onError = {}, const Options& options = {},
                                                 std::stop_token stop = {});

// The same walk, with the same entries in the same order, the same errors,
// cancellation and link and mount rules, for one large tree: up to `threads`
// threads of the shared WorkPool list folders, examine their entries and
// open their subfolders ahead of the visitor, which runs on one thread at a
// time (not necessarily the caller's). A bounded number of folders is read
// ahead; a folder the visitor skips is dropped with what was read below it.
// Entries are examined when their folder is read ahead, so a change made by
// the visitor to entries it has not seen yet may go unnoticed. 0 threads:
// the plain walk.
[[nodiscard]] std::expected<Summary, Error> walkParallel(const std::string& root, const Visitor& visit,
                                                         const ErrorHandler& onError = {}, const Options& options = {},
                                                         std::stop_token stop = {}, std::size_t threads = 3);

// The same entries, errors, link and mount rules as the walk, but in no fixed
// order: the top `splitDepth` levels are walked on the caller's thread, and
// each folder at that depth by a plain walk of its own on the shared
// WorkPool, several at once. `visit` and `onError` are called from several
// threads at once and must be safe for it; entries keep their depth below
// `root`. Meant for visitors that only add up: it holds no read-ahead, so
// memory stays that of a plain walk per thread. A visitor's stop ends every
// walk soon (entries already being visited elsewhere still arrive).
[[nodiscard]] std::expected<Summary, Error> walkUnordered(const std::string& root, const Visitor& visit,
                                                          const ErrorHandler& onError = {}, const Options& options = {},
                                                          std::stop_token stop = {}, int splitDepth = 2);

// The entry a walk hands its visitor for an entry of status `st`, with the
// path, name, depth and follow-up descriptor given; it points into `st`,
// `path` and `name`.
[[nodiscard]] Entry entryOf(const struct stat& st, std::string_view path, std::string_view name, int depth,
                            int parentFd, const char* atName);

// True for a name whose extension is one of the fixed bundle extensions
// (app, appex, bundle, framework, plugin, kext, xpc, photoslibrary, ...),
// compared case-insensitively. The caller checks that it is a folder.
[[nodiscard]] bool hasPackageExtension(std::string_view name);

struct TreeSize {
    std::uint64_t allocatedBytes = 0;
    std::uint64_t logicalBytes = 0;
    std::uint64_t fileCount = 0;  // regular files; a hard-linked file once
    std::uint64_t errors = 0;
    bool cancelled = false;
};

// Sizes of the regular files in a tree (or of the root when it is a file).
// Links are not followed and count nothing; a file with several hard links
// inside the tree is counted once. Unreadable parts are counted in errors.
[[nodiscard]] std::expected<TreeSize, Error> measure(const std::string& root, std::stop_token stop = {},
                                                     const Options& options = {});

}  // namespace FileWalker
}  // namespace tessary

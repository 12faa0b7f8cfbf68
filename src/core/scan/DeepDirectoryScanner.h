#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/model/DirEvidence.h"

namespace tessary {

// Measures a list of root folders for the deep scan and reports, per root,
// its largest direct children above a size floor (or the root itself when no
// child reaches it), each with its allocated size, its regular-file count and
// a capped description of what it looks like.
//
// Each root is walked once; a root lying inside another root is measured
// inside the outer walk. A walk never crosses into another mounted file
// system (a folder that is a mount point is reported empty), and a file with
// several hard links counts once per walk. Only candidates (roots, nested roots and their direct
// children) are kept while walking, and a finished child below the floor is
// dropped at once, so memory grows with the number of folders three levels
// below the candidates, never with the number of files.
//
// Runs on the caller's thread, which it blocks; the roots are spread over at
// most four iterations of the shared WorkPool, and each root's folders are
// read ahead by further pool threads (FileWalker::walkParallel). Cancelled by the stop token,
// polled per entry: a cancelled call returns what the finished roots gave.
// Reads only: nothing is written, deleted or cached.
namespace DeepDirectoryScanner {

// One reported folder (or a file lying directly in a root).
struct Probe {
    std::filesystem::path url;
    bool isDirectory = true;
    std::int64_t size = 0;       // allocated bytes of the regular files below it
    std::int64_t fileCount = 0;  // regular files below it
    DirEvidence evidence;
    bool operator==(const Probe&) const = default;
};

using PathCallback = std::function<void(const std::filesystem::path&)>;

struct Request {
    std::vector<std::filesystem::path> roots;
    std::int64_t minimum = 0;  // size floor of a reported folder, bytes
    // Lower-case extensions (no dot) of entries directly in a root that are
    // never entered; the root holding one is never reported itself.
    std::set<std::string, std::less<>> protectedExtensions;
    // Entry names that mark a code project, in the order evidence lists them.
    std::vector<std::string> projectMarkers;
    bool concurrent = true;      // up to four roots at once
    std::filesystem::path home;  // for the container-root test
};

// `onProgress` gets the entry being visited at most every 0.2 s over all
// workers; `onVisit` gets every entry the walks meet. Both run on worker
// threads, possibly several at once.
[[nodiscard]] std::vector<Probe> scan(const Request& request, const PathCallback& onProgress = {},
                                      const PathCallback& onVisit = {}, std::stop_token stop = {});

// The name pattern of identifier-like names ("^[0-9a-fA-F-]{16,}$"): true
// when the name, its last extension removed, looks like a hash.
[[nodiscard]] bool looksLikeHash(std::string_view name);

// The extension of a name in lower case, without the dot ("" when none).
[[nodiscard]] std::string lowerExtension(std::string_view name);

}  // namespace DeepDirectoryScanner
}  // namespace tessary

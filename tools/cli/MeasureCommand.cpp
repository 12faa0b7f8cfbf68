/*
 * Times the directory measurer on its own, or the hashing of whole files, and prints the figures
 * as JSON. For a measurement the handler builds the deep scan's request, replaces its roots unless
 * the scan's own are wanted, and times a single scan call. A second, separate walk then counts
 * entries and bytes to give a rate. That count has to stay outside the timed section and after it,
 * or it would add to the seconds or warm the file cache for the scan.
 */
#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Command.h"
#include "core/scan/DeepDirectoryScanner.h"
#include "core/scan/DeepScan.h"
#include "core/support/Json.h"
#include "nlohmann/json.hpp"
#include "platform/FileWalker.h"
#include "platform/Sha256.h"

namespace tessary::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a run cannot distort the result.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The roots the measurer walks itself: existing folders, resolved, each once,
// without those lying inside another.
std::vector<std::string> outerRoots(const std::vector<std::filesystem::path>& given) {
    std::set<std::string> resolved;
    for (const auto& root : given) {
        struct stat st {};
        // lstat does not follow links, so a root that is itself a symbolic link is left out, as
        // are files and missing paths.
        if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // With a null buffer realpath allocates the result, which must be freed here. A root that
        // cannot be resolved is dropped.
        if (char* real = ::realpath(root.c_str(), nullptr)) {
            resolved.insert(real);
            std::free(real);
        }
    }
    std::vector<std::string> out;
    for (const auto& r : resolved) {
        // The added slash keeps /data2 from passing as a child of /data. The root folder is tested
        // by itself because "/" plus a slash would match no resolved path.
        if (!out.empty() && (out.back() == "/" || r.starts_with(out.back() + "/"))) continue;
        out.push_back(r);
    }
    return out;
}

// Entries and allocated bytes of the trees, counted after the timed run so
// that counting costs the measurer nothing. Hard-linked files count once and
// other file systems not at all, as `du -x` and gdu count them.
std::pair<std::uint64_t, std::uint64_t> countTrees(const std::vector<std::string>& roots) {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    // Kept across all roots, so a file linked from two of them is still counted once.
    std::set<std::pair<dev_t, ino_t>> linked;
    for (const auto& root : roots) {
        // Stops at mounts as the measurer does, so that a share mounted
        // below a root is counted by neither.
        auto summary = FileWalker::walk(
            root,
            [&](const FileWalker::Entry& e) {
                // Only files with two or more links go into the set, which keeps it small on large
                // trees. A file of 8192 bytes with three links in the trees adds 8192: the first
                // insert succeeds, the next two find the pair present. Entries without stat data
                // are counted as they come.
                if (e.isFile() &&
                    (e.stat == nullptr || e.stat->st_nlink < 2 || linked.insert({e.device, e.inode}).second)) {
                    // Folders and links add no bytes, though they do count as entries in the
                    // walk's summary.
                    bytes += e.allocatedSize;
                }
                return FileWalker::WalkAction::proceed;
            },
            {}, FileWalker::Options{.oneFileSystem = true});
        if (summary) entries += summary->entries;
    }
    return {entries, bytes};
}

int hashFiles(const Args& args) {
    std::uint64_t bytes = 0;
    const auto start = Clock::now();
    for (const auto& file : args.positional()) {
        struct stat st {};
        // stat follows links, matching the follow mode of the hash below, so the size belongs to
        // the file that is hashed. The first failure ends the run without any figures.
        if (::stat(file.c_str(), &st) != 0) return fail("cannot read " + file);
        if (!Sha256::hashFile(file, {}, {}, RegularFile::Links::follow)) return fail("cannot hash " + file);
        bytes += static_cast<std::uint64_t>(st.st_size);
    }
    const double seconds = secondsSince(start);
    // The rate uses decimal gigabytes: 3,000,000,000 bytes in 2 seconds give 1.5. A time of zero
    // gives 0 instead of a division by zero.
    nlohmann::json out = {{"files", args.positional().size()},
                          {"bytes", bytes},
                          {"seconds", seconds},
                          {"gigabytesPerSecond", seconds > 0 ? static_cast<double>(bytes) / seconds / 1e9 : 0.0}};
    std::cout << Json::dump(out) << "\n";
    return 0;
}

const Registrar kMeasure{Command{
    "measure",
    "measure [ROOT...] [--deep-roots] [--home DIR] [--root DIR] [--minimum BYTES] [--serial] [--no-count] | measure "
    "--hash FILE...",
    "Runs the deep scan's directory measurer alone over the roots (or the deep scan's own roots of --home and --root "
    "with --deep-roots) and prints the seconds it took, the number of folders it reported and, counted afterwards "
    "unless --no-count, the entries and allocated bytes below the roots. With --hash: hashes each file whole on one "
    "thread as the duplicate finder does "
    "and prints the throughput.",
    {"--deep-roots", "--serial", "--hash", "--no-count"},
    [](const Args& args) {
        if (auto bad = args.unknown({"--deep-roots", "--serial", "--hash", "--no-count", "--minimum"}); !bad.empty()) {
            return fail("unknown option " + bad.front());
        }
        if (args.has("--hash")) {
            if (args.positional().empty()) return fail("measure --hash needs files");
            return hashFiles(args);
        }
        ScanEngine::ScanContext context;
        context.env = args.environment();
        // Starts from the deep scan's own settings, so that the measurement runs under them; the
        // options below change single fields.
        DeepDirectoryScanner::Request request = ScanEngine::deepScanRequest(context);
        if (args.has("--deep-roots")) {
            if (!args.has("--home")) return fail("measure --deep-roots needs --home DIR");
            if (!args.positional().empty()) return fail("measure takes roots or --deep-roots, not both");
        } else {
            if (args.positional().empty()) return fail("measure needs a root folder");
            for (const auto& root : args.positional()) {
                if (auto bad = unusableFolder("root", root)) return fail(*bad);
            }
            // Replaces the deep scan's roots, which --deep-roots would have kept.
            request.roots.assign(args.positional().begin(), args.positional().end());
            // Without --home the request would carry the environment's home folder into a
            // measurement of unrelated roots.
            if (!args.has("--home")) request.home.clear();
        }
        if (auto minimum = args.value("--minimum")) {
            const char* end = minimum->data() + minimum->size();
            // Writes straight into the request, so without the option the deep scan's own minimum
            // stays. Trailing characters are refused: "10k" stops at the k.
            auto [last, error] = std::from_chars(minimum->data(), end, request.minimum);
            if (error != std::errc{} || last != end || minimum->empty())
                return fail("--minimum needs a number of bytes");
        }
        // Used for the check, the output and the count; the scan itself receives the roots as
        // given in the request.
        const auto roots = outerRoots(request.roots);
        if (roots.empty()) return fail("no folder to measure");
        request.concurrent = !args.has("--serial");

        const auto start = Clock::now();
        const auto probes = DeepDirectoryScanner::scan(request);
        const double seconds = secondsSince(start);

        nlohmann::json out = {{"roots", roots}, {"probes", probes.size()}, {"seconds", seconds}};
        if (!args.has("--no-count")) {
            // Walks the trees again, which on large roots can take long; --no-count leaves it out
            // along with its three keys.
            const auto [entries, bytes] = countTrees(roots);
            out["entries"] = entries;
            out["bytes"] = bytes;
            out["entriesPerSecond"] = seconds > 0 ? static_cast<double>(entries) / seconds : 0.0;
        }
        std::cout << Json::dump(out) << "\n";
        return 0;
    }}};

}  // namespace
}  // namespace tessary::cli

#include "core/photos/PhotoVideoCompression.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/media/VideoCompressor.h"
#include "core/support/ClampedSum.h"
#include "platform/PrivateTempDir.h"

namespace tessary::PhotoVideoCompression {
namespace {

namespace fs = std::filesystem;

struct Entry {
    PhotoLibraryAsset asset;
    std::int64_t bytes = 0;  // the original's size; 0 when unknown
};

struct Prepared {
    std::size_t entry = 0;
    fs::path copy;
    std::int64_t saved = 0;
    VideoFileSnapshot original;  // the file the copy was made and checked from
};

// The result of one export: a smaller, validated copy; a final refusal (not
// smaller, size unknown, not validated); or no copy at all, which is tried
// once more later.
struct Outcome {
    enum class Kind { prepared, refused, exportFailed } kind = Kind::exportFailed;
    Prepared prepared;
};

std::int64_t fileSize(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

class Run {
public:
    Run(PhotoVideoLibrary& videos, const Params& params, const PrivateTempDir& scratch, int lanes)
        : videos_(videos), params_(params), scratch_(scratch) {
        exporter_ = params.exporter;
        if (!exporter_) {
            const EncoderLane lane = EncoderLane::share(lanes);
            exporter_ = [lane](const fs::path& source, VideoQuality quality, const fs::path& dir) {
                VideoCompressor::ExportOptions options;
                options.fileType = VideoCompressor::FileType::quickTimeMovie;
                options.scratchDir = dir;
                options.lane = lane;
                return VideoCompressor::exportFile(source, quality, options);
            };
        }
    }

    Outcome prepare(std::size_t index, const Entry& entry, std::stop_token stop) const {
        Outcome out;
        const auto file = videos_.videoFile(entry.asset.localIdentifier);
        if (!file) return out;
        const auto copy = exporter_(file->path, params_.quality, scratch_.path());
        if (!copy) return out;
        out.kind = Outcome::Kind::refused;
        const std::int64_t size = fileSize(*copy);
        // A copy replaces its original only when it is smaller and carries
        // the same picture and sound: it decodes, lasts as long and keeps the
        // audio the original had.
        if (size <= 0 || size >= entry.bytes || !params_.validate || !params_.validate(file->path, *copy, stop)) {
            scratch_.remove(*copy);
            return out;
        }
        out.kind = Outcome::Kind::prepared;
        out.prepared = Prepared{index, *copy, entry.bytes - size, file->snapshot};
        return out;
    }

private:
    PhotoVideoLibrary& videos_;
    const Params& params_;
    const PrivateTempDir& scratch_;
    Exporter exporter_;
};

// Runs `prepare` over the entries on up to `lanes` threads, entries started
// in order as lanes free up, and hands each outcome to `apply` on the
// calling thread in the order they finish. A stop keeps further entries from
// starting; running ones finish and are applied. Gives how many started.
template <class Prepare, class Apply>
std::size_t runLanes(std::size_t count, int lanes, std::stop_token stop, const Prepare& prepare, const Apply& apply) {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::pair<std::size_t, Outcome>> finished;
    std::size_t next = 0;
    int active = std::min(lanes, static_cast<int>(count));
    {
        std::vector<std::jthread> threads;
        for (int t = 0, n = active; t < n; ++t) {
            threads.emplace_back([&] {
                for (;;) {
                    std::size_t index = 0;
                    {
                        std::lock_guard guard(lock);
                        if (stop.stop_requested() || next >= count) break;
                        index = next++;
                    }
                    Outcome outcome = prepare(index);
                    std::lock_guard guard(lock);
                    finished.emplace_back(index, std::move(outcome));
                    wake.notify_one();
                }
                std::lock_guard guard(lock);
                --active;
                wake.notify_one();
            });
        }
        for (;;) {
            std::deque<std::pair<std::size_t, Outcome>> batch;
            {
                std::unique_lock guard(lock);
                wake.wait(guard, [&] { return !finished.empty() || active == 0; });
                if (finished.empty()) break;
                batch.swap(finished);
            }
            for (auto& [index, outcome] : batch) apply(index, std::move(outcome));
        }
    }
    return next;
}

}  // namespace

PhotoCleanOutcome compress(PhotoLibraryChanging& library, PhotoVideoLibrary& videos, const Params& params,
                           std::stop_token stop) {
    const int total = static_cast<int>(params.ids.size());
    auto progress = [&](int done) {
        if (params.onProgress) params.onProgress(std::min(done, total), total);
    };

    std::map<std::string, PhotoLibraryAsset, std::less<>> found;
    for (auto& a : library.assets(params.ids)) found.emplace(a.localIdentifier, std::move(a));
    std::vector<Entry> entries;
    for (const auto& id : params.ids)
        if (auto it = found.find(id); it != found.end()) entries.push_back({it->second, it->second.byteSize});
    int done = total - static_cast<int>(entries.size());
    PhotoCleanOutcome out;
    for (const auto& id : params.ids)
        if (!found.contains(id)) out.fail(id, "cleanup.failure.missing");
    progress(done);

    auto scratch = PrivateTempDir::create("tessary-videos-", params.tempParent);
    if (!scratch) {
        progress(total);
        for (const auto& entry : entries)
            out.fail(entry.asset.localIdentifier, "photo.failure.unchanged", scratch.error().describe());
        return out;
    }
    const int lanes = std::clamp(params.maxConcurrent, 1, defaultConcurrency);
    Run run(videos, params, *scratch, lanes);

    std::vector<Prepared> prepared;
    std::vector<std::size_t> retry;
    auto apply = [&](std::size_t index, Outcome outcome) {
        switch (outcome.kind) {
            case Outcome::Kind::prepared:
                prepared.push_back(std::move(outcome.prepared));
                ++done;
                break;
            case Outcome::Kind::refused:
                out.fail(entries[index].asset.localIdentifier, "photo.failure.notSmaller");
                ++done;
                break;
            case Outcome::Kind::exportFailed:
                retry.push_back(index);
                break;
        }
        progress(done);
    };
    const std::size_t started = runLanes(
        entries.size(), lanes, stop, [&](std::size_t i) { return run.prepare(i, entries[i], stop); }, apply);
    // Videos a stop kept from starting are not replaced: they count as
    // failed, so that replaced and failed add up to every identifier.
    const int neverStarted = static_cast<int>(entries.size() - started);
    for (std::size_t i = started; i < entries.size(); ++i)
        out.fail(entries[i].asset.localIdentifier, "photo.failure.stopped");
    done += neverStarted;

    // A failed export is tried once more, alone, after the others.
    for (std::size_t index : retry) {
        Outcome again = run.prepare(index, entries[index], stop);
        if (again.kind == Outcome::Kind::prepared)
            prepared.push_back(std::move(again.prepared));
        else
            out.fail(entries[index].asset.localIdentifier,
                     again.kind == Outcome::Kind::refused ? "photo.failure.notSmaller" : "photo.failure.unreadable");
        ++done;
        progress(done);
    }
    progress(total);
    if (prepared.empty()) return out;

    PhotoChangeSet changes;
    std::int64_t freed = 0;
    for (const auto& p : prepared) {
        const auto& asset = entries[p.entry].asset;
        changes.creations.push_back(
            {p.copy, std::string(), asset.creationDate, asset.location, asset.isFavorite, asset.localIdentifier});
        changes.deletions.push_back(asset.localIdentifier);
        changes.unchangedFiles.emplace_back(asset.localIdentifier, p.original);
        // An edited video's adjustment data leaves with it.
        freed = clampedSum(freed, clampedSum(p.saved, asset.companionBytes));
    }
    const auto changed = library.performChanges(changes);
    // The copies go with the scratch folder, whatever the change did.
    if (!changed) {
        out.refused(changed.error(), changes.deletions);
        return out;
    }
    out.deletedCount = static_cast<std::int64_t>(prepared.size());
    out.freedBytes = freed;
    // The originals, with their adjustment data, went to the Trash.
    for (const auto& p : prepared) {
        const auto& asset = entries[p.entry].asset;
        out.trashedBytes = clampedSum(out.trashedBytes, clampedSum(asset.byteSize, asset.companionBytes));
    }
    out.copies = madeCopies(library, changes, *changed);
    return out;
}

}  // namespace tessary::PhotoVideoCompression

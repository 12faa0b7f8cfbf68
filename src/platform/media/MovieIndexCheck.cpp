#include "platform/media/MovieIndexCheck.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/MediaLimits.h"

namespace tessary::MovieIndexCheck {
namespace {

using u64 = std::uint64_t;
constexpr u64 kUnbounded = std::numeric_limits<u64>::max();

constexpr std::uint32_t tag(const char (&t)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[3]));
}

// The demuxer's audio pieces: a chunk of constant-size samples is cut into
// pieces of at least 160 samples whatever the codec.
constexpr u64 kSamplesPerPiece = 160;
// Samples the demuxer may take beyond an edit's own span (reordered
// pictures before and after it).
constexpr u64 kEditMargin = 16;

u64 add(u64 a, u64 b) { return a > kUnbounded - b ? kUnbounded : a + b; }
u64 times(u64 a, u64 b) { return a != 0 && b > kUnbounded / a ? kUnbounded : a * b; }
// The most pieces the demuxer cuts a chunk of `samples` samples into.
u64 pieces(u64 samples) { return samples / kSamplesPerPiece + 1; }

// Big-endian numbers of the file through a window of 64 KiB, so that a walk
// over many small boxes and long tables costs few system calls.
class Bytes {
public:
    Bytes(const RandomAccessFile& file, u64 size) : file_(file), size_(size) {}

    u64 size() const { return size_; }

    std::optional<u64> number(u64 at, unsigned n) {
        if (n == 0 || n > 8 || at > size_ || size_ - at < n) return std::nullopt;
        if (at < start_ || at - start_ + n > filled_) {
            const auto got = file_.readAt(at, window_);
            if (!got || *got < n) return std::nullopt;
            start_ = at;
            filled_ = *got;
        }
        u64 value = 0;
        for (unsigned i = 0; i < n; ++i) value = (value << 8) | window_[at - start_ + i];
        return value;
    }

private:
    const RandomAccessFile& file_;
    u64 size_;
    std::vector<std::uint8_t> window_ = std::vector<std::uint8_t>(64 * 1024);
    u64 start_ = 0;
    std::size_t filled_ = 0;
};

struct Edit {
    u64 duration = 0;  // in the movie's time scale
    bool empty = false;
};

// What the tables of one track declare, as far as the index size goes.
// A table that comes twice counts with the larger figures.
struct Track {
    u64 mediaScale = 0;
    u64 samples = 0;  // stsz / stz2
    u64 sampleSize = 0;
    u64 sttsEntries = 0;
    u64 firstDelta = 0;
    u64 minDelta = kUnbounded;
    bool hasSyncTable = false;
    u64 syncCount = 0;
    u64 firstSync = 0;
    u64 lastSync = 0;
    u64 widestSyncGap = 0;
    u64 chunks = 0;
    // stsc: the audio pieces of every run but the last (whose length
    // depends on the chunk count), and the last run itself.
    u64 earlierRunPieces = 0;
    u64 lastRunFirst = 0;
    u64 lastRunSamples = 0;
    bool hasChunkRuns = false;
    std::vector<Edit> edits;
    // The last media handler named, as the demuxer takes the track's kind
    // from it; a handler found inside a sample description leaves the kind
    // open.
    std::uint32_t handler = 0;
    bool handlerOpen = false;
    // Where the tables that place the samples lie (first entry, count), as
    // the track's own box tree holds them: look-alikes inside a sample
    // description place nothing.
    u64 chunkOffsetsAt = 0;
    u64 chunkOffsetCount = 0;
    unsigned chunkOffsetBytes = 4;
    u64 sampleSizesAt = 0;
    u64 sampleSizeCount = 0;
    u64 constantSampleSize = 0;
    u64 chunkRunsAt = 0;
    u64 chunkRunCount = 0;
    // A picture sample description carries a clean aperture (clap).
    bool cleanAperture = false;
};

struct Movie {
    u64 scale = 0;
    std::vector<Track> tracks;
    u64 fragmentSamples = 0;
    std::optional<std::string> refusal;
};

class Walker {
public:
    Walker(Bytes& in, Movie& movie) : in_(in), m_(movie) {}

    void walk(u64 start, u64 end, std::uint32_t parent, int depth) {
        if (depth > MediaLimits::maxBoxDepth) return;
        u64 p = start;
        while (!m_.refusal && p <= end && end - p >= 8) {
            const auto size = in_.number(p, 4);
            const auto type = in_.number(p + 4, 4);
            if (!size || !type) return;
            auto kind = static_cast<std::uint32_t>(*type);
            // A movie box hidden in a free or hoov box is read as one.
            if ((kind == tag("free") || kind == tag("hoov")) && *size >= 16) {
                const auto inner = in_.number(p + 12, 4);
                if (inner && (*inner == tag("mvhd") || *inner == tag("cmov"))) kind = tag("moov");
            }
            // A track or media box below the top ends the box it is in.
            if (parent != tag("root") && parent != tag("moov") && (kind == tag("trak") || kind == tag("mdat"))) return;
            // Sizes as the demuxer reads them: 0 runs to the parent's end,
            // and so does a 64-bit size of 8; a size that runs past the
            // parent is cut to it.
            u64 header = 8;
            u64 length = 0;
            if (*size == 1 && end - p >= 16) {
                const auto large = in_.number(p + 8, 8);
                if (!large) return;
                header = 16;
                if (*large == 8) {
                    length = end - p - header;
                } else if (*large < 16 || *large > static_cast<u64>(std::numeric_limits<std::int64_t>::max())) {
                    return;
                } else {
                    length = *large - header;
                }
            } else if (*size == 0) {
                length = end - p - header;
            } else if (*size < 8) {
                return;
            } else {
                length = *size - header;
            }
            const u64 boxEnd = p + header + std::min(length, end - p - header);
            visit(kind, p + header, boxEnd, depth);
            p = boxEnd;
        }
    }

private:
    void refuse(std::string why) {
        if (!m_.refusal) m_.refusal = std::move(why);
    }

    Track* current() { return m_.tracks.empty() ? nullptr : &m_.tracks.back(); }

    void visit(std::uint32_t kind, u64 from, u64 to, int depth) {
        static constexpr std::uint32_t kContainers[] = {
            tag("moov"), tag("mdia"), tag("minf"), tag("stbl"), tag("edts"), tag("dinf"), tag("udta"), tag("ilst"),
            tag("mvex"), tag("moof"), tag("traf"), tag("tref"), tag("sinf"), tag("schi"), tag("wave")};
        if (kind == tag("trak")) {
            m_.tracks.emplace_back();
            walk(from, to, kind, depth + 1);
        } else if (std::ranges::find(kContainers, kind) != std::end(kContainers)) {
            walk(from, to, kind, depth + 1);
        } else if (kind == tag("meta")) {
            // Its children start just before its handler box, wherever that is.
            for (u64 at = from; at <= to && to - at >= 4; at += 4) {
                if (in_.number(at, 4) == tag("hdlr")) {
                    if (at >= from + 4) walk(at - 4, to, kind, depth + 1);
                    break;
                }
            }
        } else if (kind == tag("stsd")) {
            if (Track* t = current(); t != nullptr && t->handler == tag("vide") && hasClap(from, to))
                t->cleanAperture = true;
            sampleDescriptions(from, to);
        } else if (kind == tag("cmov")) {
            refuse("a compressed movie box");
        } else if (kind == tag("mvhd")) {
            m_.scale = headerScale(from);
        } else if (kind == tag("mdhd")) {
            if (Track* t = current()) t->mediaScale = headerScale(from);
        } else if (kind == tag("hdlr")) {
            const auto type = in_.number(from + 8, 4);
            Track* t = current();
            if (t != nullptr && type &&
                (*type == tag("vide") || *type == tag("soun") || *type == tag("subt") || *type == tag("text") ||
                 *type == tag("tmcd") || *type == tag("meta")))
                t->handler = static_cast<std::uint32_t>(*type);
        } else {
            table(kind, from, true);
        }
    }

    // mvhd and mdhd keep their time scale 12 bytes into the payload, or 20
    // with 64-bit dates.
    u64 headerScale(u64 payload) {
        const auto version = in_.number(payload, 1);
        if (!version) return 0;
        return in_.number(payload + (*version == 1 ? 20 : 12), 4).value_or(0);
    }

    // The demuxer reads a description's own fields, then the boxes after
    // them as any box; where they start depends on the codec, so every
    // place in the description is looked at for a table.
    void sampleDescriptions(u64 from, u64 to) {
        if (to - from > maxSampleDescriptionBytes) {
            refuse("a sample description of " + std::to_string(to - from) + " bytes");
            return;
        }
        for (u64 at = from; !m_.refusal && to - at >= 16; ++at) {
            const auto kind = in_.number(at + 4, 4);
            if (!kind || !isTable(static_cast<std::uint32_t>(*kind))) continue;
            const auto size = in_.number(at, 4);
            if (!size || *size < 16 || *size > to - at) continue;
            if (*kind == tag("cmov")) {
                refuse("a compressed movie box");
            } else if (*kind == tag("hdlr")) {
                if (Track* t = current()) t->handlerOpen = true;
            } else {
                table(static_cast<std::uint32_t>(*kind), at + 8, false);
            }
        }
    }

    // Whether the first picture sample description holds a clap box among
    // the boxes after its own 78 bytes of fields.
    bool hasClap(u64 from, u64 to) {
        constexpr u64 kVisualEntryFields = 8 + 78;
        const u64 entry = from + 8;
        const auto count = in_.number(from + 4, 4);
        const auto size = in_.number(entry, 4);
        if (!count || *count == 0 || !size || entry > to || *size > to - entry || *size < kVisualEntryFields)
            return false;
        const u64 end = entry + *size;
        for (u64 at = entry + kVisualEntryFields; at <= end && end - at >= 8;) {
            const auto boxSize = in_.number(at, 4);
            const auto kind = in_.number(at + 4, 4);
            if (!boxSize || !kind || *boxSize < 8 || *boxSize > end - at) return false;
            if (*kind == tag("clap")) return true;
            at += *boxSize;
        }
        return false;
    }

    static bool isTable(std::uint32_t kind) {
        static constexpr std::uint32_t kTables[] = {tag("stts"), tag("ctts"), tag("stsc"), tag("stco"), tag("co64"),
                                                    tag("stsz"), tag("stz2"), tag("stss"), tag("stps"), tag("elst"),
                                                    tag("sbgp"), tag("trun"), tag("dref"), tag("cmov"), tag("hdlr")};
        return std::ranges::find(kTables, kind) != std::end(kTables);
    }

    // The entry count at `at`, refused beyond `cap` or when `entryBits`
    // per entry would not fit in the rest of the file (the demuxer reads a
    // table past its box, up to the end of the file).
    std::optional<u64> count(const char* name, u64 at, u64 entryBits, u64 cap = maxTableEntries) {
        const auto n = in_.number(at, 4);
        if (!n) return std::nullopt;
        const u64 room = in_.size() - std::min(in_.size(), at + 4);
        const u64 bytes = times(*n, entryBits) / 8;
        if (*n > cap || bytes > room) {
            refuse(std::string("a ") + name + " table of " + std::to_string(*n) + " entries");
            return std::nullopt;
        }
        // The tables of a sound file lie side by side, so together they
        // hold no more bytes than the file. Tables that each run on past
        // their box over the same bytes (thousands of small boxes declaring
        // a long table each) would have the demuxer, and this walk, read
        // the file again for every one of them.
        tableBytes_ = add(tableBytes_, bytes);
        if (tableBytes_ > in_.size()) {
            refuse("tables of " + std::to_string(tableBytes_) + " bytes in a file of " + std::to_string(in_.size()));
            return std::nullopt;
        }
        return n;
    }

    // A table's box size does not matter: the demuxer reads as many
    // entries as the table declares. `own`: found in the track's box tree,
    // not inside a sample description.
    void table(std::uint32_t kind, u64 from, bool own) {
        if (kind == tag("trun")) {
            const auto flags = in_.number(from + 1, 3);
            if (!flags) return;
            // Each of the four per-sample fields the flags announce takes
            // four bytes; with none, an entry takes no byte at all.
            const u64 fields = ((*flags >> 8) & 1) + ((*flags >> 9) & 1) + ((*flags >> 10) & 1) + ((*flags >> 11) & 1);
            if (const auto n = count("fragment run", from + 4, 32 * fields)) {
                m_.fragmentSamples = add(m_.fragmentSamples, *n);
            }
            return;
        }
        if (kind == tag("dref")) {
            (void)count("data reference", from + 4, 96);
            return;
        }
        Track* t = current();
        if (t == nullptr) return;  // the demuxer drops tables before any track
        if (kind == tag("stts")) {
            timeToSample(*t, from);
        } else if (kind == tag("ctts")) {
            (void)count("composition offset", from + 4, 64);
        } else if (kind == tag("stsc")) {
            chunkRuns(*t, from);
            if (const auto n = in_.number(from + 4, 4); own && n && t->hasChunkRuns) {
                t->chunkRunsAt = from + 8;
                t->chunkRunCount = *n;
            }
        } else if (kind == tag("stco") || kind == tag("co64")) {
            if (const auto n = count("chunk offset", from + 4, kind == tag("co64") ? 64 : 32)) {
                t->chunks = std::max(t->chunks, *n);
                if (own) {
                    t->chunkOffsetsAt = from + 8;
                    t->chunkOffsetCount = *n;
                    t->chunkOffsetBytes = kind == tag("co64") ? 8 : 4;
                }
            }
        } else if (kind == tag("stsz")) {
            const auto size = in_.number(from + 4, 4);
            if (!size) return;
            if (const auto n = count("sample size", from + 8, *size == 0 ? 32 : 0)) {
                t->samples = std::max(t->samples, *n);
                t->sampleSize = std::max(t->sampleSize, *size);
                if (own) {
                    t->sampleSizesAt = from + 12;
                    t->sampleSizeCount = *n;
                    t->constantSampleSize = *size;
                }
            }
        } else if (kind == tag("stz2")) {
            const auto bits = in_.number(from + 7, 1);
            if (!bits) return;
            if (const auto n = count("compact sample size", from + 8, *bits)) {
                t->samples = std::max(t->samples, *n);
            }
        } else if (kind == tag("stss")) {
            syncSamples(*t, from);
        } else if (kind == tag("stps")) {
            (void)count("partial sync sample", from + 4, 32);
        } else if (kind == tag("sbgp")) {
            const auto version = in_.number(from, 1);
            if (version) (void)count("sample group", from + (*version == 1 ? 12 : 8), 64);
        } else if (kind == tag("elst")) {
            editList(*t, from);
        }
    }

    void timeToSample(Track& t, u64 from) {
        const auto n = count("time-to-sample", from + 4, 64);
        if (!n) return;
        t.sttsEntries = std::max(t.sttsEntries, *n);
        for (u64 i = 0; i < *n; ++i) {
            const auto samples = in_.number(from + 8 + 8 * i, 4);
            const auto delta = in_.number(from + 12 + 8 * i, 4);
            if (!samples || !delta) return;
            if (i == 0) t.firstDelta = *delta;
            if (*samples > 0) t.minDelta = std::min(t.minDelta, *delta);
        }
    }

    void syncSamples(Track& t, u64 from) {
        const auto n = count("sync sample", from + 4, 32);
        if (!n) return;
        t.hasSyncTable = true;
        t.syncCount = std::max(t.syncCount, *n);
        u64 previous = 0;
        for (u64 i = 0; i < *n; ++i) {
            const auto sample = in_.number(from + 8 + 4 * i, 4);
            if (!sample) return;
            if (i == 0) t.firstSync = *sample;
            const u64 gap = *sample > previous ? *sample - previous : previous - *sample;
            if (i > 0) t.widestSyncGap = std::max(t.widestSyncGap, gap);
            previous = *sample;
            t.lastSync = *sample;
        }
    }

    void chunkRuns(Track& t, u64 from) {
        const auto n = count("sample-to-chunk", from + 4, 96);
        if (!n) return;
        u64 earlier = 0;
        u64 first = 0;
        u64 perChunk = 0;
        for (u64 i = 0; i < *n; ++i) {
            const auto runFirst = in_.number(from + 8 + 12 * i, 4);
            const auto runSamples = in_.number(from + 12 + 12 * i, 4);
            if (!runFirst || !runSamples) break;
            // The demuxer puts run starts in rising order, a chunk apart at
            // least, and sizes each run by the next one's start.
            const u64 start = i == 0 ? std::max<u64>(*runFirst, 1) : std::max(*runFirst, first + 1);
            if (i > 0) earlier = add(earlier, times(start - first, pieces(perChunk)));
            first = start;
            perChunk = *runSamples;
        }
        t.hasChunkRuns = true;
        t.earlierRunPieces = std::max(t.earlierRunPieces, earlier);
        t.lastRunFirst = first;
        t.lastRunSamples = std::max(t.lastRunSamples, perChunk);
    }

    void editList(Track& t, u64 from) {
        const auto version = in_.number(from, 1);
        if (!version) return;
        const u64 entryBytes = *version == 1 ? 20 : 12;
        const auto n = count("edit list", from + 4, 8 * entryBytes, maxEditEntries);
        if (!n) return;
        std::vector<Edit> edits;
        edits.reserve(static_cast<std::size_t>(*n));
        const unsigned field = *version == 1 ? 8 : 4;
        for (u64 i = 0; i < *n; ++i) {
            const u64 at = from + 8 + entryBytes * i;
            const auto duration = in_.number(at, field);
            const auto mediaTime = in_.number(at + field, field);
            if (!duration || !mediaTime) break;
            const u64 none = *version == 1 ? kUnbounded : 0xFFFFFFFFULL;
            edits.push_back({*duration, *mediaTime == none});
        }
        if (edits.size() >= t.edits.size()) t.edits = std::move(edits);
    }

    Bytes& in_;
    Movie& m_;
    u64 tableBytes_ = 0;
};

// The index entries the demuxer would hold at most for one track: its
// samples, or for sound whose every sample lasts one tick (read a chunk at
// a time) the pieces of its chunks; and with an edit list, the index
// rebuilt for the edits beside the first one.
u64 trackEntries(const Track& t, u64 movieScale) {
    u64 entries = t.samples;
    if (t.sttsEntries == 1 && t.firstDelta == 1) {
        const u64 lastChunks = t.chunks >= t.lastRunFirst ? t.chunks - t.lastRunFirst + 1 : 1;
        const u64 chunkPieces =
            t.hasChunkRuns ? add(t.earlierRunPieces, times(lastChunks, pieces(t.lastRunSamples))) : 0;
        // Whether the demuxer reads the track as sound depends on more than
        // the handler when that is not plainly sound.
        const bool sound = t.handler == tag("soun") && !t.handlerOpen;
        entries = sound ? chunkPieces : std::max(entries, chunkPieces);
    }
    if (entries == 0 || t.edits.empty()) return entries;
    // Each edit takes the samples of its span, from the keyframe before it.
    u64 keyframeGap = 1;
    if (t.hasSyncTable) {
        keyframeGap =
            t.syncCount == 0
                ? entries
                : std::max({t.widestSyncGap, t.firstSync, entries > t.lastSync ? entries - t.lastSync + 1 : u64{1}});
    }
    const u64 movie = movieScale > 0 ? movieScale : 1;
    const u64 media = t.mediaScale > 0 ? t.mediaScale : movie;
    u64 rebuilt = 0;
    for (const Edit& e : t.edits) {
        if (e.empty) continue;
        u64 spanned = entries;
        if (t.minDelta != kUnbounded && t.minDelta > 0) {
            const u64 ticks = times(e.duration, media) / movie;
            spanned = add(ticks / t.minDelta, 1);
        }
        rebuilt = add(rebuilt, std::min(entries, add(add(spanned, keyframeGap), kEditMargin)));
    }
    return add(entries, rebuilt);
}

// Whether a chunk of the track ends beyond `fileSize`: each chunk starts
// at its offset and holds the samples its run gives it, in order. Each
// table is read through its own window, as they are read side by side.
bool trackRunsPast(const RandomAccessFile& file, u64 fileSize, const Track& t) {
    if (t.chunkOffsetCount == 0 || t.chunkRunCount == 0) return false;
    Bytes offsets(file, fileSize);
    Bytes sizes(file, fileSize);
    Bytes runs(file, fileSize);
    u64 run = 0;
    u64 nextRunFirst = runs.number(t.chunkRunsAt + 12, 4).value_or(kUnbounded);
    u64 perChunk = runs.number(t.chunkRunsAt + 4, 4).value_or(0);
    u64 sample = 0;
    for (u64 chunk = 1; chunk <= t.chunkOffsetCount; ++chunk) {
        while (run + 1 < t.chunkRunCount && nextRunFirst <= chunk) {
            ++run;
            perChunk = runs.number(t.chunkRunsAt + 12 * run + 4, 4).value_or(0);
            nextRunFirst = run + 1 < t.chunkRunCount
                               ? runs.number(t.chunkRunsAt + 12 * (run + 1), 4).value_or(kUnbounded)
                               : kUnbounded;
        }
        const auto offset = offsets.number(t.chunkOffsetsAt + t.chunkOffsetBytes * (chunk - 1), t.chunkOffsetBytes);
        if (!offset) return false;
        // Samples beyond the size table's count hold no bytes it knows of.
        const u64 held = std::min(perChunk, t.sampleSizeCount - std::min(sample, t.sampleSizeCount));
        u64 bytes = 0;
        if (t.constantSampleSize != 0) {
            bytes = times(held, t.constantSampleSize);
        } else {
            for (u64 i = 0; i < held; ++i) {
                const auto size = sizes.number(t.sampleSizesAt + 4 * (sample + i), 4);
                if (!size) return false;
                bytes = add(bytes, *size);
            }
        }
        sample += held;
        if (held > 0 && add(*offset, bytes) > fileSize) return true;
        if (sample >= t.sampleSizeCount) break;
    }
    return false;
}

// The file's boxes walked from its start; the refusal of a walk that met
// tables beyond their limits.
std::expected<Movie, Error> walkedMovie(const RandomAccessFile& file, u64 size) {
    Bytes in(file, size);
    Movie movie;
    Walker(in, movie).walk(0, size, tag("root"), 0);
    if (movie.refusal) return std::unexpected(Error::fromErrno(EFBIG, "media index beyond limits: " + *movie.refusal));
    return movie;
}

}  // namespace

u64 indexBudget(u64 fileSize) { return std::clamp<u64>(fileSize / 16, u64{1} << 16, maxTableEntries); }

std::expected<void, Error> check(const RandomAccessFile& file) {
    const auto size = file.size();
    if (!size) return std::unexpected(Error::fromErrno(EIO, "cannot read the file's size"));
    const auto walked = walkedMovie(file, *size);
    if (!walked) return std::unexpected(walked.error());
    const Movie& movie = *walked;
    u64 entries = movie.fragmentSamples;
    for (const Track& t : movie.tracks) entries = add(entries, trackEntries(t, movie.scale));
    if (entries > indexBudget(*size)) {
        return std::unexpected(
            Error::fromErrno(EFBIG, "media index beyond limits: an index of " + std::to_string(entries) + " entries"));
    }
    return {};
}

std::expected<bool, Error> hasCleanAperture(const RandomAccessFile& file) {
    const auto size = file.size();
    if (!size) return std::unexpected(Error::fromErrno(EIO, "cannot read the file's size"));
    const auto walked = walkedMovie(file, *size);
    if (!walked) return std::unexpected(walked.error());
    return std::ranges::any_of(walked->tracks, &Track::cleanAperture);
}

std::expected<bool, Error> samplesRunPastTheEnd(const RandomAccessFile& file) {
    const auto size = file.size();
    if (!size) return std::unexpected(Error::fromErrno(EIO, "cannot read the file's size"));
    const auto walked = walkedMovie(file, *size);
    if (!walked) return std::unexpected(walked.error());
    return std::ranges::any_of(walked->tracks, [&](const Track& t) { return trackRunsPast(file, *size, t); });
}

}  // namespace tessary::MovieIndexCheck

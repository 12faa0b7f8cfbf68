/*
 * Opens a media file and describes its video tracks from two sources. The demuxer supplies the
 * streams; for a format whose name starts with "mov", a second pass over the file's own boxes
 * collects track headers by track ID. describe joins the two, letting the enabled flag, edit list
 * and media time scale of a matching track replace what the stream gave. The second pass is
 * optional: when it finds nothing, the demuxer's values stand and the open still succeeds.
 */
#include "core/media/MediaAsset.h"

#include <limits>
#include <map>
#include <optional>

#include "core/media/IsoBoxes.h"
#include "platform/media/MediaLimits.h"
#include "platform/media/MovieIndexCheck.h"
#include "platform/media/RandomAccessFile.h"

namespace tessary {
namespace {

// What the MP4 headers say about one track.
struct TrackHeader {
    // Bit 0 of the tkhd flags; stays false when they cannot be read.
    bool enabled = false;
    // 0 when no usable mdhd was found; describe then keeps the scale it took from the stream.
    std::int32_t mediaTimeScale = 0;
    std::vector<EditSegment> edits;
};

struct MovieHeader {
    // The scale of edit durations. While it is 0, readEditList returns no edits.
    std::int32_t timeScale = 0;
    std::map<std::int64_t, TrackHeader> tracks;  // by track ID
};

// 0 stands for "no usable scale". Larger values are refused and not cut: 0x80000000 would turn
// negative in the cast.
std::int32_t asTimeScale(std::optional<std::uint64_t> v) {
    if (!v || *v == 0 || *v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return 0;
    return static_cast<std::int32_t>(*v);
}

// mvhd and mdhd keep their time scale 12 bytes into the payload (version 0)
// or 20 (version 1, with 64-bit dates).
std::int32_t headerTimeScale(const RandomAccessFile& f, const IsoBoxes::BoxHeader& box) {
    const auto version = f.readBigEndian(box.payload(), 1);
    if (!version) return 0;
    return asTimeScale(f.readBigEndian(box.payload() + (*version == 1 ? 20 : 12), 4));
}

// Lays the edits end to end on the movie timeline, the first at 0 and each next one where the last
// stopped. At a scale of 1000, an empty edit of 500 and a normal one of 2000 give [0, 500) and
// [500, 2500). The media time serves only to tell gaps from shown segments.
std::vector<EditSegment> readEditList(const RandomAccessFile& f, const IsoBoxes::BoxHeader& box,
                                      std::int32_t movieScale) {
    std::vector<EditSegment> out;
    const auto version = f.readBigEndian(box.payload(), 1);
    const auto count = f.readBigEndian(box.payload() + 4, 4);
    if (!version || !count || movieScale <= 0) return out;
    // The media layer refuses longer lists before it opens a file; a file
    // rewritten since is read no further than that.
    if (*count > MovieIndexCheck::maxEditEntries) return out;
    // Duration, media time and a 4-byte rate: 8 + 8 + 4 bytes in version 1, 4 + 4 + 4 otherwise.
    // The rate is not read.
    const std::uint64_t entrySize = *version == 1 ? 20 : 12;
    std::uint64_t p = box.payload() + 8;
    MediaTime at{0, movieScale};
    // The box's end also bounds the loop, so a count too large for the box yields just the entries
    // that are there.
    for (std::uint64_t i = 0; i < *count && p <= box.end() && box.end() - p >= entrySize; ++i, p += entrySize) {
        const auto duration = f.readBigEndian(p, entrySize == 20 ? 8 : 4);
        const auto mediaTime = f.readBigEndian(p + (entrySize == 20 ? 8 : 4), entrySize == 20 ? 8 : 4);
        if (!duration || !mediaTime) break;
        // A media time of -1 (all bits set) marks an empty edit.
        const bool empty =
            entrySize == 20 ? *mediaTime == std::numeric_limits<std::uint64_t>::max() : *mediaTime == 0xFFFFFFFFULL;
        // Clamped, because a duration above the signed range would turn negative in the cast and
        // run the timeline backwards.
        const auto length = static_cast<std::int64_t>(
            std::min<std::uint64_t>(*duration, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
        const MediaTime span{length, movieScale};
        out.push_back({{at, span}, empty});
        at = at + span;
    }
    return out;
}

// Walks one level of a track box; descends edts and mdia, never deeper than
// the box-depth cap however a file nests them.
void readTrackLevel(const RandomAccessFile& f, std::uint64_t start, std::uint64_t end, int depth,
                    std::int32_t movieScale, TrackHeader& track, std::optional<std::int64_t>& trackId) {
    // All levels write into the same track and trackId, so the tkhd of the outer level and the
    // mdhd and elst found further down end up in one record. Edits use the movie's scale, not the
    // one in mdhd, so the order of these boxes does not matter.
    IsoBoxes::forEachBox(f, start, end, [&](const IsoBoxes::BoxHeader& box) {
        if (box.type == "tkhd") {
            const auto version = f.readBigEndian(box.payload(), 1);
            const auto flags = f.readBigEndian(box.payload() + 1, 3);
            // Version and flags take 4 bytes and two dates follow, so the ID is at 4 + 2 * 4 = 12,
            // or at 4 + 2 * 8 = 20 with 64-bit dates.
            const auto id = version ? f.readBigEndian(box.payload() + (*version == 1 ? 20 : 12), 4) : std::nullopt;
            if (flags) track.enabled = (*flags & 1) != 0;
            if (id) trackId = static_cast<std::int64_t>(*id);
        } else if (box.type == "mdhd") {
            track.mediaTimeScale = headerTimeScale(f, box);
        } else if (box.type == "elst") {
            track.edits = readEditList(f, box, movieScale);
        } else if ((box.type == "edts" || box.type == "mdia") && depth < MediaLimits::maxBoxDepth) {
            readTrackLevel(f, box.payload(), box.end(), depth + 1, movieScale, track, trackId);
        }
        return true;
    });
}

void readTrack(const RandomAccessFile& f, const IsoBoxes::BoxHeader& trak, MovieHeader& movie) {
    std::optional<std::int64_t> trackId;
    TrackHeader track;
    readTrackLevel(f, trak.payload(), trak.end(), 1, movie.timeScale, track, trackId);
    // Without an ID a track cannot be matched to a stream and is dropped. If two tracks share an
    // ID, the later one replaces the earlier.
    if (trackId) movie.tracks[*trackId] = std::move(track);
}

std::optional<MovieHeader> readMovieHeader(const std::filesystem::path& path) {
    auto file = RandomAccessFile::open(path);
    if (!file) return std::nullopt;
    const auto size = file->size();
    if (!size) return std::nullopt;
    std::optional<MovieHeader> out;
    IsoBoxes::forEachBox(*file, 0, *size, [&](const IsoBoxes::BoxHeader& top) {
        if (top.type != "moov") return true;
        MovieHeader movie;
        // mvhd comes first in every writer's output, but read it before the
        // tracks whatever the order, because edit lists are in its scale.
        IsoBoxes::forEachBox(*file, top.payload(), top.end(), [&](const IsoBoxes::BoxHeader& box) {
            if (box.type == "mvhd") movie.timeScale = headerTimeScale(*file, box);
            // Stops at the first mvhd; the next walk starts again from the front of moov.
            return box.type != "mvhd";
        });
        IsoBoxes::forEachBox(*file, top.payload(), top.end(), [&](const IsoBoxes::BoxHeader& box) {
            if (box.type == "trak") readTrack(*file, box, movie);
            return true;
        });
        out = std::move(movie);
        // Only the first moov is used. It counts even without an mvhd, in which case its tracks
        // have no edits.
        return false;
    });
    return out;
}

// Exact for a base of 1/N with N in 32 bits. Another base, such as 1001/30000, goes through
// floating point and is rounded to 1/600 s.
MediaTime timeOf(std::int64_t value, const MediaRational& base) {
    // Stream time bases are 1/N for every container in the allow-list.
    if (base.num != 1 || base.den <= 0 || base.den > std::numeric_limits<std::int32_t>::max()) {
        return MediaTime::fromSeconds(static_cast<double>(value) * base.value(), 600);
    }
    return {value, static_cast<std::int32_t>(base.den)};
}

VideoTrack describe(const MediaStreamInfo& s, const std::optional<MovieHeader>& movie) {
    VideoTrack t;
    t.streamIndex = s.index;
    t.trackId = s.trackId;
    t.enabled = s.isDefault;
    t.codecName = s.codecName;
    t.codecTag = s.codecTagText;
    t.nominalFrameRate = s.averageFrameRate.isPositive() ? static_cast<float>(s.averageFrameRate.value()) : 0.0F;
    t.naturalTimeScale =
        s.timeBase.num == 1 && s.timeBase.den > 0 && s.timeBase.den <= std::numeric_limits<std::int32_t>::max()
            ? static_cast<std::int32_t>(s.timeBase.den)
            : 600;
    // The rate is turned over to get a duration: 30000/1001 frames per second gives 1001/30000 s.
    // A numerator that does not fit a timescale leaves the duration invalid.
    if (s.realFrameRate.isPositive() && s.realFrameRate.num <= std::numeric_limits<std::int32_t>::max()) {
        t.minFrameDuration = {s.realFrameRate.den, static_cast<std::int32_t>(s.realFrameRate.num)};
    }
    // An unknown start counts as 0, but an unknown length stays invalid, which makes the end of
    // the range invalid too.
    const MediaTime start = s.startTime ? timeOf(*s.startTime, s.timeBase) : MediaTime{0, t.naturalTimeScale};
    const MediaTime length = s.duration ? timeOf(*s.duration, s.timeBase) : MediaTime::invalid();
    t.timeRange = {start, length};
    t.width = s.width;
    t.height = s.height;
    t.rotationDegrees = s.rotationDegrees;
    t.configuration = s.extradata;
    t.oversized = s.oversized;
    if (movie) {
        if (auto it = movie->tracks.find(s.trackId); it != movie->tracks.end()) {
            t.enabled = it->second.enabled;
            t.editSegments = it->second.edits;
            // Changes only the reported scale; the timeRange set above stays in the stream's time
            // base.
            if (it->second.mediaTimeScale > 0) t.naturalTimeScale = it->second.mediaTimeScale;
            if (!t.editSegments.empty()) {
                // The track's range on the movie timeline: from its first
                // shown segment to the end of its last segment.
                MediaTime first = MediaTime::invalid();
                // Skips leading gaps only. A gap between segments or at the end stays inside the
                // range.
                for (const auto& e : t.editSegments) {
                    if (!e.isEmpty) {
                        first = e.target.start;
                        break;
                    }
                }
                const MediaTime last = t.editSegments.back().target.end();
                // With a gap [0, 500) and a segment [500, 2500), the range starts at 500 and lasts
                // 2000. A list of nothing but gaps leaves first invalid, and the stream's own
                // range is kept.
                if (first.isNumeric()) t.timeRange = {first, last - first};
            }
        }
    }
    return t;
}

}  // namespace

std::expected<MediaAsset, Error> MediaAsset::open(const std::filesystem::path& path, MediaInput::Options options) {
    auto input = MediaInput::open(path, options);
    if (!input) return std::unexpected(input.error());
    std::optional<MovieHeader> movie;
    if (input->formatName().starts_with("mov")) movie = readMovieHeader(path);
    std::vector<VideoTrack> video;
    std::vector<int> audio;
    for (const MediaStreamInfo& s : input->streams()) {
        if (s.kind == MediaKind::video && !s.isAttachedPicture) video.push_back(describe(s, movie));
        if (s.kind == MediaKind::audio) audio.push_back(s.index);
    }
    // Each VideoTrack holds values, not references into the streams, so input can be moved once
    // the loop is done.
    return MediaAsset(std::move(*input), std::move(video), std::move(audio));
}

}  // namespace tessary

/*
 * Turns a video file into frame fingerprints at fixed fractions of its length, and into a timeline
 * of samples along it. Each request opens the file once for sampling, chooses a picture stream and
 * sends a list of times through one sampler; results are paired with requests by position
 * throughout. When keyframes are sparse, one read serves every pass and possibly the timeline as
 * well. A stop gives an empty result, and a pass with a frame missing yields no fingerprint.
 */
#include "core/fingerprint/VideoFingerprintExtractor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/fingerprint/VideoScanWorkPool.h"
#include "platform/CpuBudget.h"
#include "platform/media/MediaInput.h"
#include "platform/media/VideoFrameSampler.h"

namespace tessary::VideoFingerprintExtractor {
namespace {

// Ticks per second for alignment frames and evenly spaced timeline samples: 1.5 seconds becomes
// 900 ticks.
constexpr std::int32_t kRequestTimescale = 600;
// Picture times are asked for at this scale: a tenth of a millisecond.
constexpr std::int32_t kPictureTimescale = 10000;
// All passes come from one read of the file when its keyframes lie so far
// apart that this many samples would read it through anyway.
constexpr double kSamplesOfAllPasses = 24.0;

// The file opened once for one request, with its track counts.
struct Source {
    std::optional<VideoFrameSampler> sampler;
    int videoTracks = 0;
    int audioTracks = 0;
    int videoStream = -1;
};

// Each of the scan's parallel samplers gets an even share of the cores.
int decoderThreads() {
    // The inner and outer max keep both the divisor and the result at 1 or more. With 8 cores and
    // 3 parallel items each decoder gets 8 / 3 = 2 threads.
    const int cores = static_cast<int>(std::max<std::size_t>(1, CpuBudget::usableCores()));
    return std::max(1, cores / std::max(1, VideoScanWorkPool::defaultConcurrency()));
}

Source openSource(const std::filesystem::path& file) {
    Source source;
    auto input = MediaInput::open(file);
    if (!input) return source;
    int defaultStream = -1;
    for (const auto& s : input->streams()) {
        if (s.kind == MediaKind::audio) ++source.audioTracks;
        // Cover art is stored as a video stream. Counting it would make an ordinary video with a
        // cover look like one with two picture tracks, which extractPasses and timeline refuse.
        if (s.kind != MediaKind::video || s.isAttachedPicture) continue;
        ++source.videoTracks;
        if (source.videoStream < 0) source.videoStream = s.index;
        if (defaultStream < 0 && s.isDefault) defaultStream = s.index;
    }
    // A stream flagged as default wins over the first one found. If opening the sampler then
    // fails, the track counts remain filled in, so callers must test `sampler` separately.
    if (defaultStream >= 0) source.videoStream = defaultStream;
    if (source.videoStream < 0) return source;
    auto sampler = VideoFrameSampler::open(std::move(*input), source.videoStream, {.threads = decoderThreads()});
    if (sampler) source.sampler.emplace(std::move(*sampler));
    return source;
}

MediaRational requestTime(const MediaTime& t) {
    // A time that cannot be used becomes zero instead of being dropped, because callers match
    // results to requests by position.
    if (!t.isNumeric() || t.value < 0) return {0, kRequestTimescale};
    return {t.value, t.timescale};
}

// One entry per requested time, in request order (absent where no frame
// could be made); the empty list after a stop.
std::vector<std::optional<TimedFrame>> generate(Source& source, const std::vector<MediaTime>& times,
                                                VideoFrameSampler::Tolerance tolerance, const std::stop_token& stop,
                                                const SampleProgress& onProgress = {}) {
    if (times.empty() || stop.stop_requested()) return {};
    // Without a sampler the list has full length with empty entries, which callers can tell apart
    // from the empty list of a stop.
    std::vector<std::optional<TimedFrame>> out(times.size());
    if (!source.sampler) return out;
    std::vector<MediaRational> request;
    request.reserve(times.size());
    for (const auto& t : times) request.push_back(requestTime(t));
    auto sampled = source.sampler->sample(request, tolerance, stop, onProgress);
    if (stop.stop_requested()) return {};
    for (std::size_t i = 0; i < sampled.size() && i < out.size(); ++i) {
        if (!sampled[i]) continue;
        auto fingerprint = VideoFrameFingerprint::make(sampled[i]->image);
        // Stores the time of the frame actually delivered, which can differ from the time
        // requested when sampling at keyframes.
        if (fingerprint) out[i] = TimedFrame{sampled[i]->seconds, std::move(*fingerprint)};
    }
    return out;
}

std::vector<std::optional<VideoFrameFingerprint>> framesOf(Source& source, const std::vector<double>& seconds,
                                                           const std::stop_token& stop) {
    std::vector<MediaTime> times;
    times.reserve(seconds.size());
    for (const double s : seconds) {
        const auto t = MediaTime::fromSeconds(s, kRequestTimescale);
        times.push_back(t.isNumeric() && t.value >= 0 ? t : MediaTime{0, kRequestTimescale});
    }
    const auto generated = generate(source, times, VideoFrameSampler::Tolerance::exact, stop);
    // An empty list means a stop or no requests, and is passed on as such.
    if (generated.empty()) return {};
    std::vector<std::optional<VideoFrameFingerprint>> out;
    out.reserve(generated.size());
    for (const auto& g : generated) out.push_back(g ? std::optional(g->frame) : std::nullopt);
    return out;
}

// Shorter than one second is refused, and isfinite() rejects NaN and infinity.
bool usableDuration(double duration) { return std::isfinite(duration) && duration >= 1.0; }

}  // namespace

std::vector<double> pictureTimes(const std::vector<double>& fractions, double shown, double frame) {
    std::vector<double> out;
    out.reserve(fractions.size());
    // Written as a negated comparison so that NaN also falls back to 30 pictures per second.
    if (!(frame > 0) || !std::isfinite(frame)) frame = 1.0 / 30.0;
    // The small addend absorbs division error: 0.3 / 0.1 comes out just below 3 and would
    // otherwise be floored to 2 pictures.
    const double pictures = std::max(1.0, std::floor(shown / frame + 1e-6));
    for (const double f : fractions) {
        // The picture a fraction of the way through, counted from the first;
        // asked for at its middle, so that neither a clock's rounding nor a
        // copy's start half a tick away gives its neighbour.
        const double k = std::clamp(std::floor(f * pictures + 1e-6), 0.0, pictures - 1.0);
        // For 10 seconds at 0.04 seconds a picture there are 250 pictures. The fraction 0.5 gives
        // picture 125, asked for at 5.02 s; the fraction 1.0 is clamped to picture 249, asked for
        // at 9.98 s.
        out.push_back((k + 0.5) * frame);
    }
    return out;
}

Extraction extractPasses(const std::filesystem::path& file, double duration, VideoFingerprintPass pass,
                         const std::optional<VideoContentFingerprint>& screening, std::stop_token stop,
                         const SampleProgress& onProgress) {
    if (!usableDuration(duration) || stop.stop_requested()) return {};
    Source source = openSource(file);
    if (source.videoTracks != 1 || !source.sampler) return {};
    VideoFrameSampler& sampler = *source.sampler;
    // The pictures' own length and rate: a copy in another container counts
    // the same moments from its first picture whatever the file's clock or
    // its other streams say.
    double shown = sampler.shownSeconds().value_or(duration);
    // The stream's own length may be unknown or too short to use; the caller's duration has
    // already passed the same test.
    if (!usableDuration(shown)) shown = duration;
    const double frame = sampler.frameSeconds();

    // With keyframes far apart the samples of one pass read the stream
    // through, so every pass is taken in that read.
    std::vector<VideoFingerprintPass> passes{pass};
    const double gap = sampler.keyframeGapSeconds();
    // With a keyframe gap of 10 seconds, 24 samples span 240 seconds: a video of 200 seconds is
    // read once for every pass, one of 300 seconds is sampled for the requested pass alone.
    const bool oneRead = gap * kSamplesOfAllPasses >= shown;
    if (oneRead) {
        passes = {VideoFingerprintPass::screening, VideoFingerprintPass::quick, VideoFingerprintPass::confirmation};
    }
    // The timeline too, where it would be sampled at even times (keyframes
    // too far apart to serve), the same exact pictures.
    const bool withTimeline = oneRead && gap > VideoTimeline::kMaximumKeyframeGap;
    struct Slot {
        VideoFingerprintPass pass;
        std::size_t frame;
        double time;
    };
    // The passes' missing frames flattened into one request. Each slot remembers which pass and
    // which frame position its result belongs to.
    std::vector<Slot> wanted;
    std::map<VideoFingerprintPass, std::vector<std::optional<VideoFrameFingerprint>>> frames;
    for (const auto p : passes) {
        const auto& passFractions = fractions(p);
        auto& slots = frames[p];
        slots.resize(passFractions.size());
        // The two screening frames fill the first and last quick positions and are not sampled
        // again. A differing audio track count means that the fingerprint does not describe the
        // file as it is now, so its frames are not reused.
        if (p == VideoFingerprintPass::quick && screening && screening->frames.size() == 2 &&
            screening->audioTrackCount == source.audioTracks) {
            slots.front() = screening->frames[0];
            slots.back() = screening->frames[1];
        }
        const auto times = pictureTimes(passFractions, shown, frame);
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (!slots[i]) wanted.push_back({p, i, times[i]});
    }
    std::vector<MediaTime> request;
    request.reserve(wanted.size());
    for (const auto& w : wanted) request.push_back(MediaTime::fromSeconds(w.time, kPictureTimescale));
    const TimelinePlan plan = withTimeline ? timelinePlan(std::nullopt, duration, 900) : TimelinePlan{};
    // Timeline times go after the frames of the passes. The copying loop and the erase below both
    // rely on this split at `wanted.size()`.
    request.insert(request.end(), plan.times.begin(), plan.times.end());
    auto got = generate(source, request, VideoFrameSampler::Tolerance::exact, stop, onProgress);
    // Results are matched by index, so a list of another length cannot be used.
    if (got.size() != request.size() || stop.stop_requested()) return {};
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (got[i]) frames[wanted[i].pass][wanted[i].frame] = got[i]->frame;

    Extraction out;
    if (withTimeline) {
        // Removes the pass frames, whose fingerprints were copied out above, so that they do not
        // enter the timeline.
        got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(wanted.size()));
        out.timeline = assembleTimeline(got, plan.times.size(), source.audioTracks);
    }
    // An incomplete pass is left out on its own; complete passes from the same read are still
    // returned.
    for (auto& [p, slots] : frames) {
        // Never a fingerprint from an incomplete set of frames.
        if (std::any_of(slots.begin(), slots.end(), [](const auto& f) { return !f.has_value(); })) continue;
        VideoContentFingerprint print;
        print.audioTrackCount = source.audioTracks;
        for (auto& slot : slots) print.frames.push_back(std::move(*slot));
        out.prints.emplace(p, std::move(print));
    }
    return out;
}

std::optional<VideoContentFingerprint> extract(const std::filesystem::path& file, double duration,
                                               VideoFingerprintPass pass,
                                               const std::optional<VideoContentFingerprint>& screening,
                                               std::stop_token stop) {
    auto made = extractPasses(file, duration, pass, screening, std::move(stop)).prints;
    // A single read may have made several passes, or left out the one asked for because a frame
    // was missing.
    const auto it = made.find(pass);
    if (it == made.end()) return std::nullopt;
    return std::move(it->second);
}

std::vector<std::optional<VideoFrameFingerprint>> frames(const std::filesystem::path& file,
                                                         const std::vector<double>& times, std::stop_token stop) {
    if (times.empty() || stop.stop_requested()) return {};
    Source source = openSource(file);
    return framesOf(source, times, stop);
}

std::optional<std::vector<MediaTime>> usableKeyframes(std::vector<MediaTime> keyframes, double duration) {
    // The gap checks below compare neighbours and take the front and back as the extremes, so the
    // times have to be in order.
    std::stable_sort(keyframes.begin(), keyframes.end());
    if (keyframes.size() < 2) return std::nullopt;
    const double gap = VideoTimeline::kMaximumKeyframeGap;
    // Start, end and each gap between neighbours must stay within the limit; one long hole makes
    // the keyframes unusable for the whole timeline. The negated comparisons also reject NaN.
    if (!(keyframes.front().seconds() <= gap)) return std::nullopt;
    if (!(duration - keyframes.back().seconds() <= gap)) return std::nullopt;
    for (std::size_t i = 1; i < keyframes.size(); ++i)
        if (!((keyframes[i] - keyframes[i - 1]).seconds() <= gap)) return std::nullopt;
    return keyframes;
}

TimelinePlan timelinePlan(const std::optional<std::vector<MediaTime>>& keyframes, double duration, int maximumSamples) {
    TimelinePlan plan;
    if (maximumSamples <= 0) return plan;
    const auto limit = static_cast<std::size_t>(maximumSamples);
    if (keyframes) {
        plan.atKeyframes = true;
        const std::size_t n = keyframes->size();
        if (n <= limit) {
            plan.times = *keyframes;
        } else {
            // Spreads the picks over the whole list by integer division: 10 keyframes with a limit
            // of 4 give the indices 0, 2, 5 and 7.
            for (std::size_t i = 0; i < limit; ++i) plan.times.push_back((*keyframes)[(i * n) / limit]);
        }
        return plan;
    }
    // Samples lie at least one second apart, each in the middle of its step. A video of 10 seconds
    // gets ten, from 0.5 to 9.5; one of 2,000 seconds with a limit of 900 gets a step of about
    // 2.22 seconds.
    const double step = std::max(duration / maximumSamples, 1.0);
    const double half = step / 2;
    for (std::size_t k = 0;; ++k) {
        const double t = std::fma(static_cast<double>(k), step, half);
        // Strictly before the end: at 9.5 seconds the last sample is at 8.5, as one at 9.5 would
        // lie past the pictures.
        if (!(t < duration)) break;
        plan.times.push_back(MediaTime::fromSeconds(t, kRequestTimescale));
    }
    return plan;
}

std::optional<VideoTimeline> assembleTimeline(const std::vector<std::optional<TimedFrame>>& results,
                                              std::size_t requested, int audioTrackCount) {
    // Points into `results`, which must stay unchanged until the timeline is built; this avoids
    // copying the frames for the sort.
    std::vector<const TimedFrame*> kept;
    std::set<long long> milliseconds;
    for (const auto& r : results) {
        // Missing frames and times that are not finite are skipped, and count against the
        // three-quarters rule below.
        if (!r || !std::isfinite(r->time)) continue;
        // Two frames delivered within one millisecond count once.
        if (!milliseconds.insert(std::llround(r->time * 1000.0)).second) continue;
        kept.push_back(&*r);
    }
    // At least three quarters of the requested samples must remain: of 100 requested, 75 pass (300
    // against 300) and 74 do not. The test for an empty list covers a request for none.
    if (kept.empty() || kept.size() * 4 < requested * 3) return std::nullopt;
    std::stable_sort(kept.begin(), kept.end(),
                     [](const TimedFrame* a, const TimedFrame* b) { return a->time < b->time; });
    VideoTimeline out;
    out.audioTrackCount = audioTrackCount;
    // Times, hashes and thumbnails are appended together, so entry i of each belongs to the same
    // frame; the thumbnails lie end to end in one flat array.
    for (const TimedFrame* f : kept) {
        out.times.push_back(f->time);
        out.hashes.push_back(f->frame.hash);
        const auto thumb = f->frame.thumbnail();
        out.thumbnails.insert(out.thumbnails.end(), thumb.begin(), thumb.end());
    }
    return out;
}

std::optional<VideoTimeline> timeline(const std::filesystem::path& file, double duration, int maximumSamples,
                                      std::stop_token stop) {
    if (!usableDuration(duration) || maximumSamples <= 0 || stop.stop_requested()) return std::nullopt;
    Source source = openSource(file);
    if (source.videoTracks != 1 || !source.sampler) return std::nullopt;

    std::optional<std::vector<MediaTime>> keyframes;
    // Failing to list the keyframes is not an error: `keyframes` stays empty and the plan falls
    // back to evenly spaced times.
    if (auto raw = VideoFrameSampler::keyframeTimes(file, source.videoStream, stop)) {
        std::vector<MediaTime> times;
        times.reserve(raw->size());
        for (const auto& r : *raw) {
            // The denominator must fit the 32-bit timescale. A dropped entry may widen a gap,
            // which usableKeyframes then judges.
            if (r.den <= 0 || r.den > std::numeric_limits<std::int32_t>::max()) continue;
            times.push_back({r.num, static_cast<std::int32_t>(r.den)});
        }
        keyframes = usableKeyframes(std::move(times), duration);
    }
    if (stop.stop_requested()) return std::nullopt;
    const TimelinePlan plan = timelinePlan(keyframes, duration, maximumSamples);
    // Planned keyframe times can be served with keyframe tolerance, while evenly spaced times need
    // the exact picture.
    const auto results =
        generate(source, plan.times,
                 plan.atKeyframes ? VideoFrameSampler::Tolerance::keyframe : VideoFrameSampler::Tolerance::exact, stop);
    if (results.size() != plan.times.size() || stop.stop_requested()) return std::nullopt;
    return assembleTimeline(results, plan.times.size(), source.audioTracks);
}

}  // namespace tessary::VideoFingerprintExtractor

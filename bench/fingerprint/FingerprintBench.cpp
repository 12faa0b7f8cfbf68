// Fingerprinting speed of duplicate-video detection, and the grouping's
// speed on synthetic fingerprints.
//
//   tessary-fingerprint-bench times DIR          the request times of each clip, one line per clip
//   tessary-fingerprint-bench extract DIR [N]    quick and confirmation fingerprints of every clip in DIR
//                                                with N workers (default: the scan's default), cold cache,
//                                                then the same again warm; prints seconds and decoded frames
//   tessary-fingerprint-bench group [COUNT [N]]  the staged grouping of COUNT (2,000) synthetic videos
//                                                with N workers
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>

#include "core/fingerprint/VideoContentMatcher.h"
#include "core/fingerprint/VideoFileDuplicateScan.h"
#include "core/fingerprint/VideoFingerprintSession.h"
#include "core/fingerprint/VideoScanWorkPool.h"
#include "platform/PrivateTempDir.h"
#include "platform/media/VideoFrameSampler.h"

using namespace tessary;
namespace fs = std::filesystem;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Looks at the folder's direct entries alone and at the exact extension ".mp4"; subfolders and
// names such as "A.MP4" are passed over. A file for which the scan makes no candidate drops out,
// so the list can be shorter than the folder.
std::vector<VideoDupCandidate> candidatesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".mp4") files.push_back(fs::absolute(e.path()));
    // Directory iteration has no defined order; sorting keeps the output lines and the work order
    // the same from run to run.
    std::sort(files.begin(), files.end());
    std::vector<VideoDupCandidate> out;
    for (const auto& f : files)
        if (auto c = VideoFileDuplicateScan::candidate(f)) out.push_back(*c);
    return out;
}

// The two passes that times and extract go through, in this order. Screening is absent here; group
// names its own three passes.
const VideoFingerprintPass kPasses[] = {VideoFingerprintPass::quick, VideoFingerprintPass::confirmation};

// A pass gives its frame positions as fractions of the length, so multiplying by the duration
// gives seconds: a fraction of 0.25 in a 40 s clip prints 10. The quick times come first, then the
// confirmation times, with no mark between them.
int times(const fs::path& dir) {
    for (const auto& c : candidatesIn(dir)) {
        std::cout << c.localIdentifier;
        for (const auto pass : kPasses)
            for (const double f : fractions(pass)) std::cout << " " << f * c.duration;
        std::cout << "\n";
    }
    return 0;
}

int extract(const fs::path& dir, int workers) {
    const auto candidates = candidatesIn(dir);
    // Stays in scope for both rounds, since the store's path lies inside this folder.
    auto cache = PrivateTempDir::create("tessary-fingerprint-bench");
    if (!cache) {
        std::cerr << "cannot make a cache folder\n";
        return 1;
    }
    const VideoFingerprintStore store(cache->path() / "VideoFingerprints-v2");
    for (const char* round : {"cold", "warm"}) {
        // A new session for each round over the same store, so that the warm round depends on what
        // the cold one left in the store and not on state held by the first session.
        VideoFingerprintSession session(store, "folder");
        const auto provider = VideoFileDuplicateScan::fingerprintProvider(session);
        // The frame counter keeps running across rounds, so its value at the start is subtracted
        // when the line is printed.
        const auto decoded = VideoFrameSampler::decodedFrameCount();
        const auto start = std::chrono::steady_clock::now();
        int made = 0;
        for (const auto pass : kPasses) {
            const auto results = VideoScanWorkPool::map<VideoDupCandidate, VideoContentFingerprint>(
                candidates, workers, {},
                [&](const VideoDupCandidate& c, std::stop_token stop) { return provider(c, pass, stop); });
            // A clip without a fingerprint leaves an empty result and is not counted. Both passes
            // add up: 10 clips give at most 20.
            made += static_cast<int>(
                std::count_if(results.begin(), results.end(), [](const auto& r) { return r.has_value(); }));
        }
        std::cout << round << ": " << candidates.size() << " clips, " << made << " fingerprints, "
                  << secondsSince(start) << " s, " << VideoFrameSampler::decodedFrameCount() - decoded
                  << " frames decoded, " << workers << " workers\n";
    }
    return 0;
}

int group(int count, int workers) {
    // COUNT videos of 30 to 303 s in 40 duration bands; every tenth one a
    // slightly shifted copy of its predecessor, 0.1 s longer.
    std::vector<VideoDupCandidate> candidates;
    std::mt19937 rng(20261216);
    for (int i = 0; i < count; ++i) {
        VideoDupCandidate c;
        c.localIdentifier = "video-" + std::to_string(i);
        c.byteSize = 1'000'000 + i;
        // Indexes ending in 9 borrow the content number before them. Video 9 takes content 8 and
        // lasts 30 + 8 * 7 + 0.1 = 86.1 s, against 86.0 s for video 8. Video 48 also lasts 86.0 s
        // but has content 48, so durations alone cannot settle the groups.
        const int content = i % 10 == 9 ? i - 1 : i;
        c.duration = 30.0 + (content % 40) * 7.0 + (i % 10 == 9 ? 0.1 : 0.0);
        c.pixelWidth = 1920;
        c.pixelHeight = 1080;
        candidates.push_back(c);
    }
    // A frame depends on nothing but its arguments, so a copy gets its original's pixels, each
    // raised by the shift. With values of 40 to 215 and a shift of 4 the highest is 219, so the
    // cast to a byte cannot wrap.
    const auto frame = [](unsigned seed, int k, int shift) {
        // For fractions up to 1, k is at most 1000, less than the step of 7919 between contents,
        // so neighbouring contents do not run into each other's seeds.
        std::mt19937 r(seed * 7919U + static_cast<unsigned>(k));
        std::uniform_int_distribution<int> value(40, 215);
        std::vector<std::uint8_t> pixels(768);
        for (auto& p : pixels) p = static_cast<std::uint8_t>(value(r) + shift);
        return VideoFrameFingerprint::fromPixels(std::move(pixels));
    };
    // Made beforehand: the grouping alone is timed.
    std::map<std::pair<std::string, VideoFingerprintPass>, VideoContentFingerprint> table;
    for (int i = 0; i < count; ++i) {
        // Must follow the same rule as the durations above, or a copy would get the length of one
        // video and the frames of another.
        const unsigned content = static_cast<unsigned>(i % 10 == 9 ? i - 1 : i);
        for (const auto pass :
             {VideoFingerprintPass::screening, VideoFingerprintPass::quick, VideoFingerprintPass::confirmation}) {
            // The frame key is the fraction in thousandths, so a position that two passes share
            // yields the same frame in both.
            VideoContentFingerprint f;
            f.audioTrackCount = 1;
            for (const double at : fractions(pass))
                f.frames.push_back(frame(content, static_cast<int>(at * 1000), i % 10 == 9 ? 4 : 0));
            table.emplace(std::pair{candidates[static_cast<std::size_t>(i)].localIdentifier, pass}, std::move(f));
        }
    }
    // Hands out a copy of the prepared fingerprint and changes nothing, so several workers can
    // call it at once. The lookup throws for a pass that was not prepared, so a new pass must be
    // added to the loop above too.
    const auto provider = [&](const VideoDupCandidate& c, VideoFingerprintPass pass,
                              std::stop_token) -> std::optional<VideoContentFingerprint> {
        return table.at({c.localIdentifier, pass});
    };
    VideoContentMatcher::GroupingOptions options;
    options.useScreening = true;
    options.concurrency = workers;
    const auto start = std::chrono::steady_clock::now();
    // The planted pairs number COUNT / 10, rounded down: 200 for 2,000 videos, a figure to hold
    // the printed group count against.
    const auto groups = VideoContentMatcher::groups(candidates, options, provider);
    std::cout << "grouping " << count << " videos: " << groups.size() << " groups, " << secondsSince(start) << " s\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "times") return times(args[1]);
    if (args.size() >= 2 && args[0] == "extract")
        return extract(args[1], args.size() >= 3 ? std::stoi(args[2]) : VideoScanWorkPool::defaultConcurrency());
    // Needs no folder, so its numbers start one place earlier than the worker count of extract. An
    // unknown command, or a missing DIR, falls through to the usage text and exit code 2.
    if (!args.empty() && args[0] == "group")
        return group(args.size() >= 2 ? std::stoi(args[1]) : 2000,
                     args.size() >= 3 ? std::stoi(args[2]) : VideoScanWorkPool::defaultConcurrency());
    std::cerr << "usage: tessary-fingerprint-bench times DIR | extract DIR [WORKERS] | group [COUNT [WORKERS]]\n";
    return 2;
}

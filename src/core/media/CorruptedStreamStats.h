#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>

#include "platform/media/StreamDecodeCheck.h"

namespace tessary {

// How damaged a video track is: its samples with a broken NAL chain, how
// many of those are keyframes and how they cluster into runs. Reads every
// compressed sample of the shown track, decoding nothing. Stateless; blocks
// the calling thread; a stop request gives no report.
namespace CorruptedStreamStats {

struct Report {
    long totalSamples = 0;  // samples with data
    long badSamples = 0;
    long badKeyframes = 0;
    long runs = 0;        // maximal runs of consecutive bad samples
    long longestRun = 0;  // in samples
    float nominalFrameRate = 0;
    // Every sample was judged; false when a bounded decode stopped short
    // (out of time, or no picture would come out), so that what was found
    // holds for the part read only.
    bool complete = true;

    // badSamples / totalSamples, 0 without samples.
    [[nodiscard]] double badRatio() const;
    // longestRun in seconds at the nominal rate, 0 without a rate.
    [[nodiscard]] double longestRunSeconds() const;

    bool operator==(const Report&) const = default;
};

// None when the file has no video track, its shown track is not
// length-prefixed, it cannot be read, or the read ends with an error before
// any sample. A file cut short counts the samples its index lists but no
// longer holds as one damaged run.
[[nodiscard]] std::optional<Report> analyze(const std::filesystem::path& path, std::stop_token stop = {});

// The same report from a careful decode of the shown video track, for damage
// inside samples whose structure holds (any codec): a sample is bad when the
// decoder refuses it or conceals part of its picture. Slower: every picture
// is decoded, on the cores the process may use. Within `bounds`: a stream no
// decoder can start is given up early with what was read counted as damaged,
// and a decode out of time reports what it judged (complete false). None when
// there is no video track, it cannot be decoded, or the token asks.
[[nodiscard]] std::optional<Report> analyzeDecoding(const std::filesystem::path& path, std::stop_token stop = {},
                                                    const StreamDecodeCheck::DecodeBounds& bounds = {});

// The one verdict on a file's video that every tool gives: the structure
// walk (analyze) where the samples are length-prefixed, and when it finds
// nothing, the careful decode within `bounds`. The first report that finds a
// bad sample, else the structure walk's (complete only when the decode ran
// to its end), else the decode's. None when neither can judge the file or
// the token asks.
[[nodiscard]] std::optional<Report> examine(const std::filesystem::path& path,
                                            const StreamDecodeCheck::DecodeBounds& bounds, std::stop_token stop = {});

}  // namespace CorruptedStreamStats
}  // namespace tessary

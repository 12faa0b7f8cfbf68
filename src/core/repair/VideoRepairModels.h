#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/CorruptedStreamStats.h"
#include "core/model/ModelEnum.h"

namespace tessary {

// The values the video repair tool passes between its engine, its session
// and the screens. Plain values; any thread.

// Live progress of a folder walk for videos.
struct VideoDiscoveryProgress {
    std::int64_t checkedFiles = 0;  // regular files looked at so far
    std::int64_t foundVideos = 0;   // of those, files accepted as videos
    std::optional<std::filesystem::path> currentURL;

    bool operator==(const VideoDiscoveryProgress&) const = default;
};

// The videos of a folder in display order and the places that could not be
// read on the way.
struct VideoRepairDiscovery {
    std::vector<std::filesystem::path> files;
    std::int64_t unreadableLocations = 0;

    bool operator==(const VideoRepairDiscovery&) const = default;
};

// The verdict of damage inspection for one video. damagedNotRepairable is
// damage the tool sees but cannot repair (a file without its index, a
// stream the re-encode cannot read); unavailable is a file it could not
// judge. Neither is ever counted as needing no repair.
enum class VideoRepairIssue : std::uint8_t {
    damagedVideo,
    damagedAudio,
    noKnownDamage,
    unavailable,
    damagedNotRepairable,
};

inline constexpr std::array<Json::EnumName<VideoRepairIssue>, 5> kVideoRepairIssueNames{{
    {VideoRepairIssue::damagedVideo, "damagedVideo"},
    {VideoRepairIssue::damagedAudio, "damagedAudio"},
    {VideoRepairIssue::noKnownDamage, "noKnownDamage"},
    {VideoRepairIssue::unavailable, "unavailable"},
    {VideoRepairIssue::damagedNotRepairable, "damagedNotRepairable"},
}};
constexpr std::span<const Json::EnumName<VideoRepairIssue>> enumNames(VideoRepairIssue) {
    return kVideoRepairIssueNames;
}

// True for a damaged video or audio stream: what the tool offers to repair.
[[nodiscard]] constexpr bool canRepair(VideoRepairIssue issue) {
    return issue == VideoRepairIssue::damagedVideo || issue == VideoRepairIssue::damagedAudio;
}
// True for a file the tool could not judge or cannot repair although it is
// damaged: what the review sets apart from the videos needing no repair.
[[nodiscard]] constexpr bool isUnresolved(VideoRepairIssue issue) {
    return issue == VideoRepairIssue::unavailable || issue == VideoRepairIssue::damagedNotRepairable;
}
// The localization key of the issue's short title.
[[nodiscard]] std::string_view titleKey(VideoRepairIssue issue);

// Why a video could not be judged or cannot be repaired. Kept as what was
// found and not as its text, so that a list shown again after a language
// switch tells it in the new language.
struct VideoRepairReason {
    enum class Kind : std::uint8_t {
        none,
        unreadable,      // the file could not be read or judged
        tracks,          // not exactly one video track and at most one audio track
        unsupported,     // damage in a stream the re-encode cannot read
        cutBeforeIndex,  // the file ends before its index
        stopped,         // the check stopped by an error; its reason is `detail`
    };
    Kind kind = Kind::none;
    // The system's own words for a stopped check, shown as they came.
    std::string detail;

    [[nodiscard]] bool empty() const { return kind == Kind::none; }
    // The text shown, in the language in force; empty for none.
    [[nodiscard]] std::string text() const;
    bool operator==(const VideoRepairReason&) const = default;
};

// What inspection found for one file. Identified by its path: two
// inspections of one file are the same item whatever their verdicts.
struct VideoRepairInspection {
    std::filesystem::path url;
    VideoRepairIssue issue = VideoRepairIssue::unavailable;
    // The video stream's bad-sample statistics (of its samples' structure,
    // else of a decode); absent when the issue is unavailable and for a file
    // without its index.
    std::optional<CorruptedStreamStats::Report> report;
    // Why the file could not be judged or cannot be repaired: told with an
    // unavailable or damagedNotRepairable verdict. Empty otherwise.
    VideoRepairReason reason;

    const std::filesystem::path& id() const { return url; }
    bool operator==(const VideoRepairInspection&) const = default;
};

// A repaired copy and how many of the source's frames it kept.
struct VideoRepairOutput {
    std::filesystem::path url;
    std::int64_t keptFrames = 0;   // frames decoded into the copy
    std::int64_t totalFrames = 0;  // frames decoded plus frames dropped

    bool operator==(const VideoRepairOutput&) const = default;
};

}  // namespace tessary

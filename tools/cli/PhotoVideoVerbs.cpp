/*
 * Answers the four video verbs over a photo library that the caller has already opened. Each
 * successful run prints one JSON document on standard output, while file names and counts of
 * progress go to standard error. The dispatcher settles the quality preset first, then tries the
 * verbs in turn, and the helpers above it shape the engines' results. A verb that matches no
 * branch is handled as compress-videos, so a caller has to ask isPhotoVideoVerb before it hands a
 * verb over.
 */
#include "PhotoVideoVerbs.h"

#include <iostream>

#include "core/fingerprint/VideoFingerprintStore.h"
#include "core/folder/FolderVideoReplacement.h"
#include "core/photos/PhotoVideoCompression.h"
#include "core/photos/VideoDuplicateFinder.h"
#include "core/photos/VideoSlimEngine.h"
#include "core/support/Json.h"

namespace tessary::cli {
namespace {

Json::Value videoRefJson(const PhotoVideoAssetRef& v) {
    Json::Value resources = Json::Value::array();
    for (const auto& r : v.resources) {
        Json::Value j = {{"type", static_cast<int>(r.type)}};
        // File names are bytes and need not be UTF-8, so they go through putName instead of a
        // plain assignment.
        if (r.originalFilename) Json::putName(j, "originalFilename", *r.originalFilename);
        if (r.fileSize) j["fileSize"] = *r.fileSize;
        resources.push_back(j);
    }
    Json::Value j = {{"localIdentifier", v.localIdentifier}, {"pixelWidth", v.pixelWidth},
                     {"pixelHeight", v.pixelHeight},         {"duration", v.duration},
                     {"isFavorite", v.isFavorite},           {"resources", resources}};
    // A missing date leaves its key out instead of writing null, so readers have to test for the
    // key.
    if (v.creationDate) j["creationDate"] = Json::secondsSinceReference(*v.creationDate);
    if (v.modificationDate) j["modificationDate"] = Json::secondsSinceReference(*v.modificationDate);
    return j;
}

// Only estimatedSavedBytes depends on the preset passed in; the other fields come out the same for
// each quality.
Json::Value slimJson(const VideoAsset& v, VideoQuality quality) {
    Json::Value j = {{"localIdentifier", v.localIdentifier},
                     {"byteSize", v.byteSize},
                     {"duration", v.duration},
                     {"pixelWidth", v.pixelWidth},
                     {"pixelHeight", v.pixelHeight},
                     {"estimatedOutputs", v.estimatedOutputs},
                     {"estimatedSavedBytes", v.estimatedSavedBytes(quality)}};
    if (v.creationDate) j["creationDate"] = Json::secondsSinceReference(*v.creationDate);
    return j;
}

Json::Value clusterJson(const PhotoCluster& c) {
    Json::Value members = Json::Value::array();
    // A member without a duration is written with 0, so 0 in the output can also mean that the
    // duration is not known.
    for (const auto& m : c.members)
        members.push_back({{"localIdentifier", m.localIdentifier},
                           {"byteSize", m.byteSize},
                           {"videoDuration", m.videoDuration.value_or(0)},
                           {"isFavorite", m.isFavorite}});
    Json::Value segments = Json::Value::array();
    for (const auto& s : c.segmentMemberIDs) segments.push_back(s);
    return {{"id", c.id},
            {"members", members},
            {"recommendedKeepID", c.recommendedKeepID},
            {"reclaimableBytes", c.reclaimableBytes},
            {"requiresReview", c.requiresReview},
            {"segmentMemberIDs", segments}};
}

// Without --quality the preset is hd720. Text that names no preset gives an empty optional, which
// the dispatcher turns into an error.
std::optional<VideoQuality> quality(const Args& args) {
    return Json::enumFromText<VideoQuality>(args.value("--quality").value_or("hd720"));
}

}  // namespace

bool isPhotoVideoVerb(std::string_view verb) {
    return verb == "videos" || verb == "slim" || verb == "video-duplicates" || verb == "compress-videos";
}

int runPhotoVideoVerb(const Args& args, PhotoFolderLibrary& library) {
    const auto& words = args.positional();
    const std::string& verb = words.front();
    // The verb itself is skipped. This and front() above need at least one positional word, which
    // the caller has checked.
    std::vector<std::string> ids(words.begin() + 1, words.end());
    // Settled before the verb is looked at, so a bad --quality also stops videos and
    // video-duplicates, which make no use of the preset.
    const auto preset = quality(args);
    if (!preset) return fail("--quality is hd720, sd540 or low360 for videos");

    if (verb == "videos") {
        Json::Value out = Json::Value::array();
        for (const auto& v : library.fetchVideos()) out.push_back(videoRefJson(v));
        std::cout << out.dump() << "\n";
        return 0;
    }
    if (verb == "slim") {
        Json::Value out = Json::Value::array();
        for (const auto& v : VideoSlimEngine::scanLargeVideos(library)) out.push_back(slimJson(v, *preset));
        std::cout << out.dump() << "\n";
        return 0;
    }
    if (verb == "video-duplicates") {
        PhotoVideoDuplicateScanner::Params params;
        params.store = VideoFingerprintStore::standard(args.environment());
        params.onCurrentFile = [](const std::string& name) { std::cerr << name << "\n"; };
        Json::Value out = Json::Value::array();
        for (const auto& c : VideoDuplicateFinder::scanDuplicates(library, params)) out.push_back(clusterJson(c));
        std::cout << out.dump() << "\n";
        return 0;
    }
    // compress-videos
    if (args.has("--all"))
        for (const auto& v : library.fetchVideos()) ids.push_back(v.localIdentifier);
    // --all adds the library's videos to the identifiers given by hand. The list can therefore
    // still be empty with --all, when the library holds no videos, and that ends in the same
    // error.
    if (ids.empty()) return fail("photos compress-videos needs the identifiers of the videos, or --all");
    PhotoVideoCompression::Params params;
    params.ids = ids;
    params.quality = *preset;
    params.onProgress = [](int done, int total) { std::cerr << done << "/" << total << "\n"; };
    // The check of a compressed copy against its original is borrowed from the folder video
    // replacement, so both follow the same rules. The stop token is handed on so that a long check
    // can be told to end early.
    params.validate = [](const std::filesystem::path& original, const std::filesystem::path& copy,
                         std::stop_token stop) { return FolderVideoReplacement::validates(original, copy, {}, stop); };
    const auto outcome = PhotoVideoCompression::compress(library, library, params);
    std::cout << Json::Value({{"deletedCount", outcome.deletedCount},
                              {"freedBytes", outcome.freedBytes},
                              {"failedCount", outcome.failedCount}})
                     .dump()
              << "\n";
    // The counts are printed before the exit code is decided: with 2 failures among 5 videos the
    // JSON still appears and the code is 1.
    return outcome.failedCount > 0 ? 1 : 0;
}

}  // namespace tessary::cli

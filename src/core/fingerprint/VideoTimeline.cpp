/*
 * Checks that a timeline's three parallel lists agree in length and carries the timeline to and
 * from JSON. Reading does not compare the lengths, so isValid is a separate call after fromJson.
 */
#include "core/fingerprint/VideoTimeline.h"

#include "core/fingerprint/VideoFrameFingerprint.h"

namespace tessary {

bool VideoTimeline::isValid() const {
    // Three samples need 3 hashes and 3 * 192 = 576 thumbnail bytes.
    return !times.empty() && hashes.size() == times.size() && thumbnails.size() == kThumbnailBytes * times.size();
}

Json::Value toJson(const VideoTimeline& t) {
    Json::Value j = Json::Value::object();
    Json::put(j, "times", t.times);
    Json::put(j, "hashes", t.hashes);
    j["thumbnails"] = bytesToJson(t.thumbnails);
    Json::put(j, "audioTrackCount", t.audioTrackCount);
    return j;
}

void fromJson(const Json::Value& j, VideoTimeline& t) {
    Json::req(j, "times", t.times);
    Json::req(j, "hashes", t.hashes);
    reqBytes(j, "thumbnails", t.thumbnails);
    Json::req(j, "audioTrackCount", t.audioTrackCount);
}

}  // namespace tessary

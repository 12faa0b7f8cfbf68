/*
 * Builds the JSON for photos, categories, actions and cleanup outcomes out of the library's
 * models. The forms nest: a category holds photo objects and an action, and a library reference is
 * a photo object with more keys. Optional facts are mostly left out when absent, while the arrays
 * of a category are present even when empty.
 */
#include "PhotosJson.h"

namespace tessary::cli {

Json::Value photoAssetJson(const PhotoAsset& a) {
    Json::Value v = {{"localIdentifier", a.localIdentifier}, {"pixelWidth", a.pixelWidth},
                     {"pixelHeight", a.pixelHeight},         {"byteSize", a.byteSize},
                     {"isScreenshot", a.isScreenshot},       {"isFavorite", a.isFavorite},
                     {"isLivePhoto", a.isLivePhoto},         {"isDepthEffect", a.isDepthEffect}};
    if (a.creationDate) v["creationDate"] = Json::secondsSinceReference(*a.creationDate);
    // An empty path means there is none to show, so the key is dropped.
    if (!a.relativePath.empty()) Json::putName(v, "relativePath", a.relativePath);
    return v;
}

Json::Value photoAssetRefJson(const PhotoAssetRef& r) {
    // The reference is first turned into a PhotoAsset, so both forms share their common keys and a
    // key added to photoAssetJson shows up here too.
    Json::Value v = photoAssetJson(makePhotoAsset(r));
    // Names are bytes: one that is not UTF-8 is written escaped.
    if (r.originalFilename) Json::putName(v, "originalFilename", *r.originalFilename);
    if (r.modificationDate) v["modificationDate"] = Json::secondsSinceReference(*r.modificationDate);
    return v;
}

Json::Value photoActionJson(const PhotoAction& a) {
    // An action that carries a quality becomes an object with one key, such as {"recompress":
    // "high"}; one without becomes a bare string. Readers have to accept both shapes.
    if (auto* r = std::get_if<PhotoAction::Recompress>(&a.value))
        return {{"recompress", std::string(Json::enumText(r->quality))}};
    if (auto* v = std::get_if<PhotoAction::CompressVideo>(&a.value))
        return {{"compressVideo", std::string(Json::enumText(v->quality))}};
    if (std::holds_alternative<PhotoAction::ConvertLiveToStill>(a.value)) return "convertLiveToStill";
    // The last resort for whatever was not matched above. A new alternative in the variant needs
    // its own branch, or it would be printed as a delete.
    return "delete";
}

Json::Value photoCategoryJson(const PhotoCategoryResult& c) {
    // A category may fill any of the three lists. All of them are written, so readers can loop
    // over them without testing for the key.
    Json::Value clusters = Json::Value::array(), items = Json::Value::array(), videos = Json::Value::array();
    for (const auto& cl : c.clusters) {
        Json::Value members = Json::Value::array();
        for (const auto& m : cl.members) members.push_back(photoAssetJson(m));
        clusters.push_back({{"id", cl.id},
                            {"members", members},
                            {"recommendedKeepID", cl.recommendedKeepID},
                            {"reclaimableBytes", cl.reclaimableBytes},
                            {"requiresReview", cl.requiresReview}});
    }
    for (const auto& i : c.items) items.push_back(photoAssetJson(i));
    for (const auto& v : c.videos) {
        Json::Value video = {{"localIdentifier", v.localIdentifier},
                             {"byteSize", v.byteSize},
                             {"duration", v.duration},
                             {"pixelWidth", v.pixelWidth},
                             {"pixelHeight", v.pixelHeight}};
        // Videos do not pass through photoAssetJson, so the rule for names and empty paths is
        // applied again here.
        if (!v.relativePath.empty()) Json::putName(video, "relativePath", v.relativePath);
        videos.push_back(std::move(video));
    }
    return {{"kind", std::string(Json::enumText(c.kind))},
            {"clusters", clusters},
            {"items", items},
            {"videos", videos},
            {"action", photoActionJson(c.action)},
            {"reclaimableBytes", c.reclaimableBytes()}};
}

Json::Value photoOutcomeJson(const PhotoCleanOutcome& o) {
    Json::Value out = {{"deletedCount", o.deletedCount}, {"freedBytes", o.freedBytes}, {"failedCount", o.failedCount}};
    // Written only when true; a missing key stands for false.
    if (o.changed) out["changed"] = true;
    if (!o.keptAs.empty()) {
        // The array has to be created before the loop appends to it, and only when there is a path
        // to list. An outcome that kept nothing has no keptAs key.
        out["keptAs"] = Json::Value::array();
        for (const auto& p : o.keptAs) out["keptAs"].push_back(p.string());
    }
    return out;
}

}  // namespace tessary::cli

#include <iostream>

#include "Command.h"
#include "PhotoVideoVerbs.h"
#include "core/photos/FeatureStore.h"
#include "core/photos/PhotoCleaner.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "core/photos/PhotoScanEngine.h"
#include "core/support/Json.h"

namespace tessary::cli {
namespace {

Json::Value assetJson(const PhotoAsset& a) {
    Json::Value v = {{"localIdentifier", a.localIdentifier}, {"pixelWidth", a.pixelWidth},
                     {"pixelHeight", a.pixelHeight},         {"byteSize", a.byteSize},
                     {"isScreenshot", a.isScreenshot},       {"isFavorite", a.isFavorite},
                     {"isLivePhoto", a.isLivePhoto},         {"isDepthEffect", a.isDepthEffect}};
    if (a.creationDate) v["creationDate"] = Json::secondsSinceReference(*a.creationDate);
    return v;
}

Json::Value refJson(const PhotoAssetRef& r) {
    Json::Value v = assetJson(makePhotoAsset(r));
    if (r.originalFilename) v["originalFilename"] = *r.originalFilename;
    if (r.modificationDate) v["modificationDate"] = Json::secondsSinceReference(*r.modificationDate);
    return v;
}

Json::Value actionJson(const PhotoAction& a) {
    if (auto* r = std::get_if<PhotoAction::Recompress>(&a.value))
        return {{"recompress", std::string(Json::enumText(r->quality))}};
    if (auto* v = std::get_if<PhotoAction::CompressVideo>(&a.value))
        return {{"compressVideo", std::string(Json::enumText(v->quality))}};
    if (std::holds_alternative<PhotoAction::ConvertLiveToStill>(a.value)) return "convertLiveToStill";
    return "delete";
}

Json::Value categoryJson(const PhotoCategoryResult& c) {
    Json::Value clusters = Json::Value::array(), items = Json::Value::array();
    for (const auto& cl : c.clusters) {
        Json::Value members = Json::Value::array();
        for (const auto& m : cl.members) members.push_back(assetJson(m));
        clusters.push_back({{"id", cl.id},
                            {"members", members},
                            {"recommendedKeepID", cl.recommendedKeepID},
                            {"reclaimableBytes", cl.reclaimableBytes},
                            {"requiresReview", cl.requiresReview}});
    }
    for (const auto& i : c.items) items.push_back(assetJson(i));
    return {{"kind", std::string(Json::enumText(c.kind))},
            {"clusters", clusters},
            {"items", items},
            {"action", actionJson(c.action)},
            {"reclaimableBytes", c.reclaimableBytes()}};
}

Json::Value outcomeJson(const PhotoCleanOutcome& o) {
    return {{"deletedCount", o.deletedCount}, {"freedBytes", o.freedBytes}, {"failedCount", o.failedCount}};
}

int run(const Args& args) {
    if (auto bad =
            args.unknown({"--library", "--quality", "--include-favorites", "--all", "--home", "--data", "--cache"});
        !bad.empty())
        return fail("unknown option " + bad.front());
    const auto& words = args.positional();
    if (words.empty()) return fail("photos needs list, scan, recompress, delete or a video verb");
    const Environment env = args.environment();
    const std::filesystem::path root = args.value("--library") ? std::filesystem::absolute(*args.value("--library"))
                                                               : PhotoFolderLibrary::defaultRoot(env);
    PhotoFolderLibrary library(PhotoFolderLibrary::defaultOptions(env, root));
    const std::vector<std::string> ids(words.begin() + 1, words.end());
    const std::string& verb = words.front();
    if (isPhotoVideoVerb(verb)) return runPhotoVideoVerb(args, library);

    if (verb == "list") {
        Json::Value out = Json::Value::array();
        for (const auto& r : library.fetchAssets()) out.push_back(refJson(r));
        std::cout << out.dump() << "\n";
        return 0;
    }
    if (verb == "scan") {
        FeatureStore store(FeatureStore::defaultDirectory(env));
        PhotoScanConfig config;
        config.skipFavorites = !args.has("--include-favorites");
        PhotoScanEngine engine(library, store, config);
        auto result = engine.scan([](const std::string& text) { std::cerr << text << "\n"; });
        if (!result) return fail("photo scan did not finish");
        Json::Value out = Json::Value::array();
        for (const auto& c : *result) out.push_back(categoryJson(c));
        std::cout << out.dump() << "\n";
        return 0;
    }
    if (verb == "recompress" || verb == "delete") {
        if (ids.empty()) return fail("photos " + verb + " needs the identifiers of the photos");
        PhotoCleaner cleaner(library);
        auto quality = Json::enumFromText<PhotoQuality>(args.value("--quality").value_or("high"));
        if (!quality) return fail("--quality is high or medium");
        const PhotoCleaner::Result outcome =
            verb == "delete" ? cleaner.deleteAssets(ids, 0) : cleaner.recompress(ids, *quality, 0);
        if (!outcome) return fail("another photo cleanup is running");
        std::cout << outcomeJson(*outcome).dump() << "\n";
        return outcome->failedCount > 0 ? 1 : 0;
    }
    return fail("unknown photos command " + verb);
}

const Registrar kPhotos{Command{"photos",
                                "photos list|scan|recompress|delete|videos|slim|video-duplicates|compress-videos "
                                "[--library DIR] [--quality high|medium|hd720|sd540|low360] [--all] [ID...]",
                                "Lists, scans or cleans a photo library folder (default: the Pictures folder), its "
                                "photos and its videos; prints JSON.",
                                {"--include-favorites", "--all"},
                                run}};

}  // namespace
}  // namespace tessary::cli

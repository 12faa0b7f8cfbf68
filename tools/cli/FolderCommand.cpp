#include <iostream>
#include <string>

#include "Command.h"
#include "core/folder/FolderScanEngine.h"
#include "core/support/Json.h"
#include "nlohmann/json.hpp"

namespace tessary::cli {
namespace {

using nlohmann::json;

json urls(const std::vector<FolderMediaFile>& files) {
    json out = json::array();
    for (const auto& f : files) out.push_back(f.url);
    return out;
}

json resultJson(const FolderScanResult& r) {
    json dups = json::array();
    for (const auto& g : r.duplicateGroups)
        dups.push_back({{"keeper", g.keeper.url},
                        {"removable", urls(g.removable())},
                        {"requiresReview", g.requiresReview},
                        {"segmentURLs", g.segmentURLs},
                        {"videoDurations", g.videoDurations}});
    json similar = json::array();
    for (const auto& g : r.similarGroups)
        similar.push_back({{"keeper", g.keeper.url}, {"removable", urls(g.removable())}});
    json slim = json::array();
    for (const auto& v : r.slimmableVideos) slim.push_back({{"file", v.file.url}, {"savedBytes", v.savedBytes}});
    return {{"videoQuality", Json::enumText(r.videoQuality)},
            {"photoCount", r.photoCount},
            {"videoCount", r.videoCount},
            {"duplicateGroups", dups},
            {"similarGroups", similar},
            {"compressiblePhotos", urls(r.compressiblePhotos)},
            {"slimmableVideos", slim},
            {"videoDurations", r.videoDurations}};
}

int run(const Args& args) {
    if (auto bad = args.unknown(
            {"--home", "--root", "--resources", "--data", "--cache", "--state", "--quality", "--concurrency"});
        !bad.empty())
        return fail("unknown option " + bad.front());
    const auto& words = args.positional();
    if (words.size() != 2 || words[0] != "scan") return fail("usage: folder scan DIR");
    FolderScanEngine::ScanOptions options;
    if (const auto q = args.value("--quality")) {
        const auto quality = Json::enumFromText<VideoQuality>(*q);
        if (!quality) return fail("unknown quality " + *q);
        options.quality = *quality;
    }
    if (const auto c = args.value("--concurrency")) {
        try {
            options.concurrency = std::max(1, std::stoi(*c));
        } catch (const std::exception&) {
            return fail("bad concurrency " + *c);
        }
    }
    options.store = VideoFingerprintStore::standard(args.environment());
    options.onStage = [](FolderScanStage s) { std::cerr << "stage " << rawValue(s) << "\n"; };
    const auto result = FolderScanEngine::scan(words[1], options);
    std::cout << resultJson(result).dump() << "\n";
    return 0;
}

const Registrar kFolder{
    Command{"folder",
            "folder scan DIR [--quality hd720|sd540|low360] [--concurrency N]",
            "Scans a folder for duplicates, duplicate videos, similar photos and compressible media.",
            {},
            run,
            true}};

}  // namespace
}  // namespace tessary::cli

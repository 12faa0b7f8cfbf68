/*
 * Registers the photos command and routes its verbs. Plan and clean leave at once for their own
 * runner, before any option is checked here; the other verbs share one option list and one opened
 * library. Video verbs are then passed on with that library, and list, scan, recompress and delete
 * are carried out in place. Results are printed as JSON on standard output, with notices and scan
 * progress on standard error.
 */
#include <iostream>

#include "Command.h"
#include "PhotoVideoVerbs.h"
#include "PhotosJson.h"
#include "PhotosStateVerbs.h"
#include "core/photos/FeatureStore.h"
#include "core/photos/PhotoCleaner.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "core/photos/PhotoScanEngine.h"
#include "core/support/Json.h"

namespace tessary::cli {
namespace {

int runPhotos(const Args& args) {
    // This has to come before the option check: plan and clean take --open, --select and --yes,
    // which the list below would reject as unknown.
    if (!args.positional().empty() && isPhotosStateVerb(args.positional().front())) return runPhotosStateVerb(args);
    // One list serves all the remaining verbs, so an option that belongs to one of them is
    // accepted and ignored by the others, such as --all with list.
    if (auto bad =
            args.unknown({"--library", "--quality", "--include-favorites", "--all", "--home", "--data", "--cache"});
        !bad.empty())
        return fail("unknown option " + bad.front());
    const auto& words = args.positional();
    if (words.empty()) return fail("photos needs list, scan, recompress, delete, plan, clean or a video verb");
    const Environment env = args.environment();
    // A relative --library is resolved against the working directory here, so the library gets an
    // absolute root.
    const std::filesystem::path root = args.value("--library") ? std::filesystem::absolute(*args.value("--library"))
                                                               : PhotoFolderLibrary::defaultRoot(env);
    PhotoFolderLibrary library(PhotoFolderLibrary::defaultOptions(env, root));
    // A damaged index is kept aside as it loads: said before anything else.
    if (const auto kept = library.indexKeptAside())
        std::cerr << "The photo index was damaged; it was kept aside as " << kept->string() << "\n";
    const std::vector<std::string> ids(words.begin() + 1, words.end());
    const std::string& verb = words.front();
    // Handed over before the verbs below, because the video verbs read --quality as a video preset
    // and not as high or medium.
    if (isPhotoVideoVerb(verb)) return runPhotoVideoVerb(args, library);

    if (verb == "list") {
        Json::Value out = Json::Value::array();
        for (const auto& r : library.fetchAssets()) out.push_back(photoAssetRefJson(r));
        std::cout << out.dump() << "\n";
        return 0;
    }
    if (verb == "scan") {
        FeatureStore store(FeatureStore::defaultDirectory(env));
        PhotoScanConfig config;
        // Favorites are left out of the scan unless the flag asks for them.
        config.skipFavorites = !args.has("--include-favorites");
        PhotoScanEngine engine(library, store, config);
        auto result = engine.scan([](const std::string& text) { std::cerr << text << "\n"; });
        if (!result) return fail("photo scan did not finish");
        Json::Value out = Json::Value::array();
        for (const auto& c : *result) out.push_back(photoCategoryJson(c));
        std::cout << out.dump() << "\n";
        return 0;
    }
    if (verb == "recompress" || verb == "delete") {
        // Refused before a cleaner is made, so leaving out the identifiers can never be taken to
        // mean the whole library.
        if (ids.empty()) return fail("photos " + verb + " needs the identifiers of the photos");
        PhotoCleaner cleaner(library);
        // Parsed for delete as well, although only recompress uses it: delete with --quality hd720
        // fails here and removes nothing.
        auto quality = Json::enumFromText<PhotoQuality>(args.value("--quality").value_or("high"));
        if (!quality) return fail("--quality is high or medium");
        const PhotoCleaner::Result outcome =
            verb == "delete" ? cleaner.deleteAssets(ids, 0) : cleaner.recompress(ids, *quality, 0);
        // An empty result means that the cleaner did not start because another cleanup was under
        // way. Failures of single photos are counted inside the outcome instead and lead to exit
        // code 1 below.
        if (!outcome) return fail("another photo cleanup is running");
        std::cout << Json::dump(photoOutcomeJson(*outcome)) << "\n";
        return outcome->failedCount > 0 ? 1 : 0;
    }
    return fail("unknown photos command " + verb);
}

// Constructing this object at program start is what makes the command known. The list before
// runPhotos holds the options that are given without a value; a new one of that kind belongs there
// as well as in the check of its verb.
const Registrar kPhotos{Command{"photos",
                                "photos list|scan|recompress|delete [--library DIR] [--quality high|medium] [ID...] | "
                                "photos videos|slim|video-duplicates|compress-videos [--library DIR] "
                                "[--quality hd720|sd540|low360] [--all] [ID...] | "
                                "photos plan|clean [--library DIR] [--open KIND [--select ID]...] "
                                "[--video-quality hd720|sd540|low360] [--yes]",
                                "Lists, scans or cleans a photo library folder (default: the Pictures folder), its "
                                "photos and its videos; plan and clean run the Photos tool's state (scan, selection, "
                                "plan, execution); prints JSON.",
                                {"--include-favorites", "--yes", "--all"},
                                runPhotos}};

}  // namespace
}  // namespace tessary::cli

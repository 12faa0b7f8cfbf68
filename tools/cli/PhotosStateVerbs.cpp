/*
 * Drives the Photos tool's state object from the command line in the order a user would: appear,
 * scan, choose, then confirm and execute. Plan stops after choosing and prints the state; clean
 * goes on and adds the result and the history record to the same JSON. The work finishes through
 * Qt events, so each long step is followed by a loop that runs events until the state reports its
 * end or a time limit passes. The checks of the arguments come before the session is built, so a
 * wrong call touches no library.
 */
#include "PhotosStateVerbs.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <vector>

#include "EventLoop.h"
#include "PhotosJson.h"
#include "app/AppSession.h"
#include "app/photos/PhotoCleanupEngines.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "core/support/Json.h"

namespace tessary::cli {
namespace {

namespace fs = std::filesystem;

// The limit applies to each wait on its own, so a clean may take up to six hours for the scan and
// six more for the cleanup.
constexpr auto kPhotosBound = std::chrono::hours(6);

Json::Value planJson(const std::vector<PhotoActionGroup>& plan) {
    Json::Value out = Json::Value::array();
    for (const auto& g : plan) {
        out.push_back({{"kind", std::string(g.id())},
                       {"action", photoActionJson(g.action)},
                       {"ids", g.ids},
                       {"bytes", g.bytes},
                       {"estimatedFreedBytes", g.estimatedFreedBytes},
                       {"reviewTitleKey", std::string(g.reviewTitleKey())}});
    }
    return out;
}

// There is no default label, so a compiler can warn when a new state is added. The empty case
// leaves the switch and shares the final return.
std::string_view outcomeName(CleanupOutcomeState outcome) {
    switch (outcome) {
        case CleanupOutcomeState::success:
            return "success";
        case CleanupOutcomeState::partial:
            return "partial";
        case CleanupOutcomeState::failed:
            return "failed";
        case CleanupOutcomeState::empty:
            break;
    }
    return "empty";
}

// Every identifier a category lists.
std::vector<std::string> listedIds(const std::vector<PhotoCategoryResult>& categories, PhotoFindingKind kind) {
    // The order is cluster members, then items, then videos. An identifier listed in two places is
    // returned twice.
    std::vector<std::string> ids;
    for (const auto& c : categories) {
        if (c.kind != kind) continue;
        for (const auto& cluster : c.clusters)
            for (const auto& m : cluster.members) ids.push_back(m.localIdentifier);
        for (const auto& item : c.items) ids.push_back(item.localIdentifier);
        for (const auto& video : c.videos) ids.push_back(video.localIdentifier);
    }
    return ids;
}

Json::Value stateJson(const PhotoCleanupState& photos) {
    Json::Value categories = Json::Value::array();
    for (const auto& c : photos.categories()) {
        Json::Value j = photoCategoryJson(c);
        // The category's own reclaimableBytes is already in the object; this second figure is the
        // one the state computes for the same category, and the two are kept apart.
        j["reclaimableSize"] = photos.reclaimableSize(c);
        categories.push_back(std::move(j));
    }
    // What is chosen, category by category, and all of it at once.
    Json::Value choices = Json::Value::object();
    // A set, because an identifier may be chosen in more than one category: choices of [a, b] and
    // [b, c] give the selection [a, b, c].
    std::set<std::string> all;
    for (const auto& [kind, ids] : photos.choices()) {
        choices[std::string(Json::enumText(kind))] = std::vector<std::string>(ids.begin(), ids.end());
        all.insert(ids.begin(), ids.end());
    }
    return {{"categories", categories},
            {"totalReclaimable", photos.totalReclaimable()},
            {"defaultReclaimable", photos.defaultReclaimable()},
            {"choices", choices},
            {"selection", Json::Value(std::vector<std::string>(all.begin(), all.end()))},
            {"plan", planJson(photos.buildPlan())}};
}

}  // namespace

bool isPhotosStateVerb(std::string_view verb) { return verb == "plan" || verb == "clean"; }

int runPhotosStateVerb(const Args& args) {
    if (auto bad = args.unknown({"--library", "--open", "--select", "--video-quality", "--yes"}); !bad.empty())
        return fail("unknown option " + bad.front());
    const auto& words = args.positional();
    // front() needs a positional word. The photos command calls this only after isPhotosStateVerb
    // has accepted the first one.
    const bool clean = words.front() == "clean";
    if (words.size() != 1) return fail("photos " + words.front() + " takes no identifiers (use --select ID)");
    // Asked for before the session exists, so clean without --yes ends before anything is scanned
    // or changed.
    if (clean && !args.has("--yes")) return fail("photos clean changes the library; confirm with --yes");
    std::optional<PhotoFindingKind> opened;
    if (auto kind = args.value("--open")) {
        opened = Json::enumFromText<PhotoFindingKind>(*kind);
        if (!opened) return fail("unknown category " + *kind);
    }
    // Opening a category drops what was chosen in any other, so identifiers
    // are chosen in one category at a time.
    if (!opened && !args.values("--select").empty()) return fail("--select needs --open KIND");
    std::optional<VideoQuality> quality;
    if (auto q = args.value("--video-quality")) {
        quality = Json::enumFromText<VideoQuality>(*q);
        if (!quality) return fail("--video-quality is hd720, sd540 or low360");
    }

    // The application object has to exist before the session and outlive it, since the waits below
    // run Qt events. Declared first, it is destroyed last.
    const auto app = makeCoreApplication();

    AppSession::Options options;
    options.environment = args.environment();
    options.isolated = true;
    // The session gets a report file in a folder of its own, photos-cli, under the data home.
    AppSession session(DeepSessionStore(options.environment.dataHome / "Tessary" / "photos-cli" / "deep-report.json"),
                       options);
    PhotoCleanupState& photos = session.photos();
    const fs::path root = args.value("--library") ? fs::absolute(*args.value("--library"))
                                                  : PhotoFolderLibrary::defaultRoot(options.environment);
    // The library given; the session's own wiring (the crop tool) stays.
    auto engines = PhotoCleanupEngines::standard(session.context(), root);
    // Both crop callbacks are moved out of the current engines before the whole set is replaced
    // two lines below; after that assignment they would be lost.
    engines.cropBusy = std::move(photos.engines.cropBusy);
    engines.cropChooseFolder = std::move(photos.engines.cropChooseFolder);
    photos.engines = std::move(engines);
    std::optional<CleanRecord> recorded;
    // The wrapper keeps a copy of the current appender, taken before the assignment replaces it,
    // so append reaches the old function and not the wrapper itself. The record is noted for the
    // JSON and still goes into the history.
    photos.engines.historyAppender = [append = photos.engines.historyAppender, &recorded](CleanRecord record) {
        // Copied first, because the next line moves the record away.
        recorded = record;
        append(std::move(record));
    };
    QObject::connect(&photos, &PhotoCleanupState::progressDetailChanged, [&photos] {
        if (!photos.progressDetail().empty()) std::cerr << photos.progressDetail() << "\n";
    });
    if (quality) photos.setVideoQuality(*quality);

    photos.onAppear();
    // Read after onAppear and before the scan, so an unreadable library is reported as such and
    // not as a failed scan.
    if (!photos.authorized()) return fail("the photo library " + root.string() + " cannot be read");
    photos.scan();
    // The scan ends by way of events, so scanning() only changes while the loop runs. A false
    // return means that the time limit passed.
    if (!runEventsUntil([&] { return !photos.scanning(); }, kPhotosBound)) return fail("the photo scan did not finish");
    if (photos.failure()) return fail(*photos.failure());

    if (opened) {
        photos.open(*opened);
    } else {
        // Without --open the defaults of all categories are taken, not those of a single one.
        photos.selectAllDefaults();
    }
    const auto chosen = args.values("--select");
    if (opened && !chosen.empty()) {
        // Explicit identifiers replace the opened category's defaults.
        const std::set<std::string> wanted(chosen.begin(), chosen.end());
        // Only identifiers that the opened category lists are kept. With --select a --select x and
        // a category listing just a, the selection is a, and x is dropped without a message.
        std::vector<std::string> mine;
        for (const auto& id : listedIds(photos.categories(), *opened))
            if (wanted.contains(id)) mine.push_back(id);
        // Clears what opening the category had chosen. The selection is copied into a vector
        // first, so the call does not work from a set that it is changing.
        photos.setSelected(std::vector<std::string>(photos.selection().begin(), photos.selection().end()), false);
        photos.setSelected(mine, true);
    }
    // Taken before the cleanup runs, so the categories, selection and plan printed by clean are
    // those it started from, not what is left afterwards.
    Json::Value out = stateJson(photos);
    if (!clean) {
        std::cout << out.dump() << "\n";
        return 0;
    }

    photos.setFlow(PhotoFlow::confirm);
    photos.execute();
    // This waits for the flow to leave cleaning, not for a certain end state. If execute did not
    // enter cleaning at all, the condition already holds.
    if (!runEventsUntil([&] { return photos.flow() != PhotoFlow::cleaning; }, kPhotosBound))
        return fail("the cleanup did not finish");
    // The record is written in the background; without this wait the process could exit before it
    // is stored.
    if (!session.waitForPendingWrites(std::chrono::minutes(1))) return fail("the cleanup record was not written");
    // Stays null when the state holds no result, so the key is there in either case.
    Json::Value result = nullptr;
    if (const auto& r = photos.result()) {
        result = {{"freedBytes", r->freedBytes},
                  {"count", r->count},
                  {"failed", r->failed},
                  {"outcome", std::string(outcomeName(r->outcome()))}};
    }
    out["result"] = result;
    out["record"] = recorded ? toJson(*recorded) : Json::Value(nullptr);
    out["lastReclaimableBytes"] = photos.lastReclaimableBytes();
    std::cout << out.dump() << "\n";
    // Exit code 1 needs a result with at least one failure; a run without a result returns 0 and
    // shows null above.
    return photos.result() && photos.result()->failed > 0 ? 1 : 0;
}

}  // namespace tessary::cli

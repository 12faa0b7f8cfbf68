/*
 * Looks for black bars in one video, or drives a batch session over a folder, and prints the
 * findings as JSON. Detection calls the detector directly. The batch sets up a Qt application,
 * starts the scan and pumps the event loop until the session is no longer busy, then does the same
 * for the export if asked. Both verbs share the JSON helpers, which write absent optional values
 * as null so that the keys stay the same.
 */
#include "CropVerbs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "app/crop/VideoCropBatchSession.h"
#include "core/crop/VideoBlackBarDetector.h"
#include "core/support/Json.h"
#include "nlohmann/json.hpp"

namespace tessary::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Phase = VideoCropBatchSession::Phase;

json insetsJson(const VideoCropInsets& i) {
    return {{"left", i.left}, {"right", i.right}, {"top", i.top}, {"bottom", i.bottom}};
}

json rectJson(const std::optional<VideoCropRect>& r) {
    if (!r) return nullptr;
    return {{"x", r->x}, {"y", r->y}, {"width", r->width}, {"height", r->height}};
}

json analysisJson(const VideoCropAnalysis& a) {
    json preview = nullptr;
    // Only the size of the preview frame is printed, not its picture.
    if (a.previewFrame) preview = {{"width", a.previewFrame->width}, {"height", a.previewFrame->height}};
    return {{"displaySize", {{"width", a.displaySize.width}, {"height", a.displaySize.height}}},
            {"duration", a.duration},
            {"suggestion", a.suggestion ? insetsJson(*a.suggestion) : json(nullptr)},
            {"previewFrame", preview},
            {"hasBorderOverlays", a.hasBorderOverlays}};
}

json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

json sessionJson(const VideoCropBatchSession& s) {
    json candidates = json::array();
    for (const auto& c : s.candidates()) {
        candidates.push_back({{"file", c.url.string()},
                              {"analysis", analysisJson(c.analysis)},
                              {"insets", insetsJson(c.insets)},
                              {"outputRect", rectJson(c.outputRect())},
                              {"selected", s.selected().contains(c.url)}});
    }
    json failures = json::array();
    for (const auto& f : s.failures()) failures.push_back({{"file", f.url.string()}, {"reason", f.reason()}});
    json results = json::array();
    for (const auto& r : s.results()) {
        results.push_back({{"source", r.source.string()},
                           {"output", r.output ? json(r.output->string()) : json(nullptr)},
                           {"error", optionalText(r.reason())},
                           {"original", std::string(rawValue(r.original))}});
    }
    return {{"folder", s.sourceDirectory() ? json(s.sourceDirectory()->string()) : json(nullptr)},
            {"unreadableLocations", s.unreadableLocations()},
            {"scanError", optionalText(s.scanError())},
            {"candidates", candidates},
            {"noSuggestionCount", s.noSuggestionCount()},
            {"failures", failures},
            {"results", results}};
}

// Waits for work that was already started; an idle session gives true at once. Pumping events
// instead of blocking lets whatever is queued for this thread be delivered. The short sleep keeps
// the loop from spinning when nothing is queued. The scan and the export each get their own six
// hours, since the deadline is set per call.
bool runUntilSettled(const VideoCropBatchSession& session) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(6);
    while (session.isBusy()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

// One line on standard error per file, as the session moves on.
void reportProgress(const VideoCropBatchSession& session, std::string& lastLine) {
    std::string line;
    const bool analyzing = session.phase() == Phase::analyzing;
    // completed() counts finished files, so the one in work is the next: 2 of 5 done prints 3/5.
    // Requiring completed() to be below total() keeps the number from passing the total.
    if ((analyzing || session.phase() == Phase::exporting) && session.completed() < session.total() &&
        !session.currentName().empty()) {
        line = std::string(analyzing ? "analyzing " : "cropping ") + std::to_string(session.completed() + 1) + "/" +
               std::to_string(session.total()) + " " + session.currentName();
    }
    if (!line.empty() && line != lastLine) std::cerr << line << "\n";
    // An empty line is stored too, so the same text can be printed again after a pause between
    // phases.
    lastLine = line;
}

}  // namespace

int runCropDetect(const Args& args) {
    if (auto bad = args.unknown({}); !bad.empty()) return fail("unknown option " + bad.front());
    const auto& words = args.positional();
    if (words.size() != 2) return fail("crop detect takes one FILE");
    const fs::path file = fs::absolute(words[1]);
    auto analysis = VideoBlackBarDetector::analyze(file, [](double share) {
        // Adding 0.5 before the cast rounds to the nearest sample: a product of 2.9999 prints 3,
        // not 2.
        std::cerr << "sampled " << static_cast<int>(share * VideoBlackBarDetector::kSampleCount + 0.5) << "/"
                  << VideoBlackBarDetector::kSampleCount << "\n";
    });
    if (!analysis) return fail(std::string(analysis.error().name()) + ": " + analysis.error().message());
    json out = analysisJson(*analysis);
    out["file"] = file.string();
    std::cout << Json::dump(out) << "\n";
    return 0;
}

int runCropBatch(const Args& args) {
    if (auto bad = args.unknown({"--export"}); !bad.empty()) return fail("unknown option " + bad.front());
    const auto& words = args.positional();
    if (words.size() != 2) return fail("crop batch takes one DIR");
    if (auto bad = unusableFolder("folder", words[1])) return fail(*bad);

    // QCoreApplication keeps a reference to argc and the argv pointer. These locals are declared
    // before app so that they are destroyed after it.
    int argc = 1;
    char name[] = "tessary-cli";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    // A process may hold only one application object, so an existing one is used as it is.
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);

    // Declared before the session, so an early return destroys the session first and then the
    // pool, whose destructor waits for its running tasks.
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    auto session = std::make_unique<VideoCropBatchSession>(pool, VideoCropBatchSession::defaultEngines());
    std::string lastLine;
    // The session is sender and context at once, so the connection ends with it.
    QObject::connect(session.get(), &VideoCropBatchSession::progressChanged, session.get(),
                     [&] { reportProgress(*session, lastLine); });

    session->scan(fs::absolute(words[1]));
    if (!runUntilSettled(*session)) return fail("the analysis did not finish");
    // The JSON is still printed on a scan error, so the caller gets the unreadable locations as
    // well as exit code 1.
    if (session->scanError()) {
        std::cout << Json::dump(sessionJson(*session)) << "\n";
        return fail(*session->scanError());
    }
    bool failed = false;
    // When canExport() is false the export is skipped and the run ends as it would without the
    // flag.
    if (args.has("--export") && session->canExport()) {
        session->exportSelected();
        if (!runUntilSettled(*session)) return fail("the crop did not finish");
        // One failed file is enough for exit code 1, but that is returned only after the JSON with
        // all results is out.
        for (const auto& r : session->results()) failed = failed || r.error.has_value();
    }
    std::cout << Json::dump(sessionJson(*session)) << "\n";
    // The session goes only after its last use by sessionJson(); failed was copied out of the
    // results before.
    session.reset();
    pool.waitForDone();
    if (failed) return fail("some videos could not be cropped");
    return 0;
}

}  // namespace tessary::cli

/*
 * Checks videos for damaged streams and, with run, saves repaired copies, by driving a
 * VideoRepairSession without screens. Scan inspects one folder and run inspects the files named;
 * run then repairs if the session finds something repairable. The session works on a thread pool
 * and reports through Qt signals, so the command runs events until it is no longer busy. One JSON
 * report of inspections and results goes to standard output, also on most failures after the
 * check, and progress goes to standard error.
 */
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>

#include "Command.h"
#include "EventLoop.h"
#include "app/repair/VideoRepairSession.h"
#include "core/i18n/Localization.h"
#include "core/support/Json.h"
#include "nlohmann/json.hpp"

namespace tessary::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Phase = VideoRepairSession::Phase;

// Applies to the check and to the repair separately.
constexpr auto kRepairBound = std::chrono::hours(6);

// An absent path is written as null, so the key stays in the report.
json optionalPath(const std::optional<fs::path>& p) { return p ? json(p->string()) : json(nullptr); }

json inspectionJson(const VideoRepairInspection& inspection) {
    // Stays null for a file whose inspection produced no stream report.
    json report = nullptr;
    if (const auto& r = inspection.report) {
        report = {{"totalSamples", r->totalSamples}, {"badSamples", r->badSamples},
                  {"badKeyframes", r->badKeyframes}, {"runs", r->runs},
                  {"longestRun", r->longestRun},     {"nominalFrameRate", r->nominalFrameRate}};
    }
    return {{"file", inspection.url.string()},
            {"issue", std::string(rawValue(inspection.issue))},
            {"canRepair", canRepair(inspection.issue)},
            {"reason", inspection.reason.empty() ? json(nullptr) : json(inspection.reason.text())},
            {"report", report}};
}

json resultJson(const VideoRepairSession::Result& result) {
    json output = nullptr;
    if (result.output) {
        const auto& o = *result.output;
        // The share is kept frames over all frames: 90 of 120 gives 0.75. The cast avoids integer
        // division, and a total of 0 gives 0.0 instead of dividing by zero.
        output = {{"url", o.url.string()},
                  {"keptFrames", o.keptFrames},
                  {"totalFrames", o.totalFrames},
                  {"keptShare", o.totalFrames > 0 ? static_cast<double>(o.keptFrames) / o.totalFrames : 0.0}};
    }
    return {{"source", result.source.string()},
            {"output", output},
            {"error", result.error ? json(result.error->message()) : json(nullptr)},
            {"besideOriginal", result.besideOriginal()},
            {"original", std::string(rawValue(result.original))}};
}

// Used for good and failed runs alike. Before a repair has run, results is simply an empty array.
json sessionJson(const VideoRepairSession& session) {
    json inspections = json::array();
    for (const auto& i : session.inspections()) inspections.push_back(inspectionJson(i));
    json results = json::array();
    for (const auto& r : session.results()) results.push_back(resultJson(r));
    return {{"folder", optionalPath(session.sourceDirectory())},
            {"unreadableLocations", session.unreadableLocations()},
            {"scanError", session.scanError() ? json(*session.scanError()) : json(nullptr)},
            {"inspections", inspections},
            {"destination", optionalPath(session.destination())},
            {"results", results}};
}

// Progress goes to standard error, one line per file.
void reportProgress(const VideoRepairSession& session, std::string& lastLine) {
    const bool checking = session.phase() == Phase::checking;
    std::string line;
    if ((checking || session.phase() == Phase::repairing) && session.completed() < session.total() &&
        !session.currentName().empty()) {
        // The completed count is raised by one to number the file in hand: with 0 of 3 done this
        // reads "checking 1/3 name". Once all are done the test above fails and nothing is
        // printed.
        line = std::string(checking ? "checking " : "repairing ") + std::to_string(session.completed() + 1) + "/" +
               std::to_string(session.total()) + " " + session.currentName();
    }
    if (!line.empty() && line != lastLine) std::cerr << line << "\n";
    // Progress can be signalled several times for one file, and comparing with the last text
    // prints it once. An empty line is stored too, so the same text is printed again after a gap.
    lastLine = line;
}

int runRepair(const Args& args) {
    if (auto bad = args.unknown({"--destination", "--ffmpeg", "--ffprobe", "--tool"}); !bad.empty()) {
        return fail("unknown option " + bad.front());
    }
    const auto& words = args.positional();
    if (words.size() < 2) return fail("repair needs scan DIR or run FILE...");
    const std::string& verb = words.front();
    if (verb != "scan" && verb != "run") return fail("unknown repair verb " + verb);
    if (verb == "scan" && words.size() != 2) return fail("repair scan takes one DIR");
    std::optional<fs::path> destination;
    if (auto d = args.value("--destination")) {
        // Scan saves nothing, so a destination is refused instead of ignored.
        if (verb != "run") return fail("--destination belongs to repair run");
        if (auto bad = unusableFolder("destination", *d)) return fail(*bad);
        destination = fs::absolute(*d);
    }

    const auto app = makeCoreApplication();

    QThreadPool pool;
    // With a single thread, the tasks given to this pool run one after another.
    pool.setMaxThreadCount(1);
    auto engines = VideoRepairSession::defaultEngines(args.environment());
    // Stands in for the destination panel, which the session opens when a
    // selected video's folder is not writable.
    bool askedForDestination = false;
    // It hands back the --destination folder, or nothing when none was given. The flag records
    // that the session asked, which tells a missing folder apart from a run that did not need one.
    engines.destinationPicker = [&] {
        askedForDestination = true;
        return destination;
    };
    auto session = std::make_unique<VideoRepairSession>(pool, std::move(engines));
    std::string lastLine;
    QObject::connect(session.get(), &VideoRepairSession::progressChanged, session.get(),
                     [&] { reportProgress(*session, lastLine); });

    // Used for both waits, since checking and repairing each count as busy.
    const auto settled = [&] { return !session->isBusy(); };
    if (verb == "scan") {
        session->inspectFolder(fs::absolute(words[1]));
    } else {
        std::vector<fs::path> files;
        for (std::size_t i = 1; i < words.size(); ++i) files.push_back(fs::absolute(words[i]));
        session->inspect(files);
    }
    if (!runEventsUntil(settled, kRepairBound)) return fail("the check did not finish");
    if (session->scanError()) {
        // The report is printed before failing, so the locations that could not be read are still
        // shown.
        std::cout << Json::dump(sessionJson(*session)) << "\n";
        return fail(*session->scanError());
    }

    bool failed = false;
    // When no file can be repaired, run skips this block, prints the inspections and returns 0.
    if (verb == "run" && session->canRepair()) {
        session->repairSelected();
        // The flag is read straight after the call, which relies on the session asking for the
        // folder before repairSelected returns.
        if (askedForDestination && !destination) {
            // Nothing was repaired: the run never started.
            std::cout << Json::dump(sessionJson(*session)) << "\n";
            return fail("a selected video's folder is not writable; give --destination DIR");
        }
        if (!runEventsUntil(settled, kRepairBound)) return fail("the repair did not finish");
        // One failed file is enough to fail the command, but the failure is only reported after
        // the full JSON, so the copies that did succeed are listed.
        for (const auto& r : session->results()) failed = failed || r.error.has_value();
    }
    std::cout << Json::dump(sessionJson(*session)) << "\n";
    // The session is destroyed before the pool is drained, so the tasks still in the pool have
    // ended before the exit code is returned.
    session.reset();
    pool.waitForDone();
    if (failed) return fail("some videos could not be repaired");
    return 0;
}

const Registrar kRepair{Command{"repair",
                                "repair scan DIR | repair run FILE... [--destination DIR] [--ffmpeg PATH]",
                                "Finds and checks videos for damaged streams; run also saves repaired copies.",
                                {},
                                runRepair}};

}  // namespace
}  // namespace tessary::cli

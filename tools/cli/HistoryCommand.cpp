/*
 * Prints stored history as JSON, either the cleanups or the disk scans. The registered handler
 * checks the options and picks one of two printers; each loads its store and turns a read error
 * into a failure message with no JSON output.
 */
#include <iostream>

#include "Command.h"
#include "core/history/CleanRecordHistoryStore.h"
#include "core/history/DiskScanHistoryStore.h"
#include "core/insights/DeepSessionStore.h"
#include "core/support/Json.h"

namespace tessary::cli {
namespace {

int printCleanups(const Environment& env) {
    const CleanRecordHistoryStore store(CleanRecordHistoryStore::defaultURL(env));
    auto records = store.load();
    if (!records) return fail("cleanup history: " + records.error().describe());
    std::cout << Json::encode(*records) << "\n";
    return 0;
}

int printScans(const Environment& env, bool summaries) {
    const auto store = DiskScanHistoryStore::inFolder(DeepSessionStore::applicationFolder(env));
    auto records = store.readRecords();
    if (!records) return fail("scan history: " + records.error().describe());
    if (summaries) {
        // Each record gives one summary, in the order the store returned them.
        std::vector<DiskScanSummary> rows;
        for (const auto& r : *records) rows.push_back(DiskScanSummary::from(r));
        std::cout << Json::encode(rows) << "\n";
    } else {
        std::cout << Json::encode(*records) << "\n";
    }
    return 0;
}

// The two flags are listed here as options without a value and again in the check for unknown
// options, so a new flag belongs in both.
const Registrar kHistory{
    Command{"history",
            "history [--scans [--summaries]]",
            "Prints the cleanup history (newest first), or with --scans the scan history, as stored JSON.",
            {"--scans", "--summaries"},
            [](const Args& args) {
                if (auto bad = args.unknown({"--scans", "--summaries"}); !bad.empty())
                    return fail("unknown option " + bad.front());
                if (!args.positional().empty()) return fail("history takes no arguments");
                const Environment env = args.environment();
                if (args.has("--scans")) return printScans(env, args.has("--summaries"));
                // Reached just when --scans is absent, so --summaries alone is an error and does
                // not fall back to the cleanup history.
                if (args.has("--summaries")) return fail("--summaries goes with --scans");
                return printCleanups(env);
            }}};

}  // namespace
}  // namespace tessary::cli

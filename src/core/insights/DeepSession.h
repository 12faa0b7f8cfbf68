#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/insights/DeepAnalysisFailure.h"
#include "core/insights/DeepSummary.h"
#include "core/model/DeepAnalysisVerdict.h"
#include "core/model/DeepConversationTurn.h"
#include "core/model/ScanItem.h"
#include "core/support/Json.h"
#include "core/support/Uuid.h"

namespace tessary {

// The AI report: the persisted state of one deep analysis of large folders
// (the folders, a verdict for each, the summary, the user's exclusions and
// locks, the follow-up conversation, folders found by follow-up inspections,
// measurements and the last failure). A plain value; the application state
// owns the current one and saves it through DeepSessionStore after every
// change. Deep scan-history records embed it in the same JSON form.
//
// JSON: every field by its name; "summary", "failure", "generatedAt",
// "scannedAt" and "confirmedDiscoveredIDs" only when present. Maps keyed by
// item id are flat arrays alternating the UUID text and the value; sets are
// arrays of UUID texts. Reading is strict at every depth.
struct DeepSession {
    // A folder of the report. The JSON form of a ScanItem carries no id, so
    // the entry keeps the real one beside it: the maps keyed by item id
    // still match after a reload, through restored().
    struct Entry {
        Uuid id;
        ScanItem item;

        Entry() = default;
        explicit Entry(ScanItem scanItem) : id(scanItem.id), item(std::move(scanItem)) {}

        // The item with its id as it was saved. Every reader of a stored
        // report uses this, never `item` directly.
        ScanItem restored() const;

        bool operator==(const Entry&) const = default;
    };

    std::string id;        // fresh UUID text made when the deep scan starts
    std::string language;  // interface language code when the report was made
    std::vector<Entry> items;
    std::map<Uuid, DeepAnalysisVerdict> verdicts;
    std::optional<InsightsService::DeepSummary> summary;
    std::optional<DeepAnalysisFailure> failure;
    std::optional<Date> generatedAt;  // when an accepted reply was stored
    std::optional<Date> scannedAt;    // when the deep scan finished
    std::set<Uuid> excluded;
    std::set<Uuid> locked;
    std::vector<DeepConversationTurn> conversation;
    std::vector<Entry> discovered;
    std::map<Uuid, DeepAnalysisVerdict> discoveredVerdicts;
    std::optional<std::set<Uuid>> confirmedDiscoveredIDs;
    std::map<Uuid, Uuid> parents;  // discovered folder -> the folder it was found under
    std::map<Uuid, std::string> identities;
    std::map<Uuid, std::int64_t> measured;
    std::set<Uuid> incomplete;

    bool operator==(const DeepSession&) const = default;
};

Json::Value toJson(const DeepSession::Entry& entry);
void fromJson(const Json::Value& j, DeepSession::Entry& entry);
Json::Value toJson(const DeepSession& session);
void fromJson(const Json::Value& j, DeepSession& session);

}  // namespace tessary

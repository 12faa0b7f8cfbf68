/*
 * Turns a deep-analysis report into JSON and back. The two session functions mirror each other:
 * what one writes under a key the other reads under the same key, so a change to one needs the
 * matching change in the other. Maps and sets go through the local helpers, the remaining fields
 * straight through the Json functions. Reading fills the session in place, field by field, so an
 * error thrown partway leaves the earlier fields already overwritten.
 */
#include "core/insights/DeepSession.h"

namespace tessary {
namespace {

// A map keyed by item id is stored as one flat array: key, value, key,
// value... An odd length or a key that is not a UUID makes it unreadable.
template <class V>
Json::Value writeFlatMap(const std::map<Uuid, V>& map) {
    Json::Value arr = Json::Value::array();
    for (const auto& [k, v] : map) {
        arr.push_back(Json::write(k));
        arr.push_back(Json::write(v));
    }
    return arr;
}

// Collects the pairs in a local map and moves it into out only after the last one is decoded, so
// out keeps its old contents when anything throws. An empty array gives an empty map.
template <class V>
void readFlatMap(const Json::Value& obj, std::string_view key, std::map<Uuid, V>& out) {
    Json::Value arr;
    Json::req(obj, key, arr);
    try {
        if (!arr.is_array()) Json::fail(std::string("expected an array, found ") + std::string(Json::typeName(arr)));
        // The loop relies on this: with five elements it would reach i = 4 and read arr[5], one
        // past the end.
        if (arr.size() % 2 != 0) Json::fail("a key without its value");
        std::map<Uuid, V> result;
        for (std::size_t i = 0; i < arr.size(); i += 2) {
            Uuid id;
            V value{};
            try {
                Json::read(arr[i], id);
            } catch (const Json::DecodeError& e) {
                throw e.within("[" + std::to_string(i) + "]");
            }
            try {
                Json::read(arr[i + 1], value);
            } catch (const Json::DecodeError& e) {
                // The index counts flat array elements, not pairs: a bad value in the second pair
                // (i = 2) is reported at [3].
                throw e.within("[" + std::to_string(i + 1) + "]");
            }
            // A key that occurs twice is no error; the later value replaces the earlier one.
            result.insert_or_assign(id, std::move(value));
        }
        out = std::move(result);
    } catch (const Json::DecodeError& e) {
        throw e.within(key);
    }
}

// A std::set is walked in sorted order, so equal sets give equal arrays.
Json::Value writeSet(const std::set<Uuid>& set) {
    Json::Value arr = Json::Value::array();
    for (const auto& id : set) arr.push_back(Json::write(id));
    return arr;
}

// An id repeated in the stored array collapses into one here.
std::set<Uuid> toSet(const std::vector<Uuid>& ids) { return {ids.begin(), ids.end()}; }

}  // namespace

ScanItem DeepSession::Entry::restored() const {
    ScanItem copy = item;
    copy.id = id;
    return copy;
}

Json::Value toJson(const DeepSession::Entry& e) {
    Json::Value j = Json::Value::object();
    Json::put(j, "id", e.id);
    Json::put(j, "item", e.item);
    return j;
}

void fromJson(const Json::Value& j, DeepSession::Entry& e) {
    Json::req(j, "id", e.id);
    Json::req(j, "item", e.item);
}

Json::Value toJson(const DeepSession& s) {
    Json::Value j = Json::Value::object();
    Json::put(j, "id", s.id);
    Json::put(j, "language", s.language);
    Json::put(j, "items", s.items);
    j["verdicts"] = writeFlatMap(s.verdicts);
    Json::putOpt(j, "summary", s.summary);
    Json::putOpt(j, "failure", s.failure);
    Json::putOpt(j, "generatedAt", s.generatedAt);
    Json::putOpt(j, "scannedAt", s.scannedAt);
    j["excluded"] = writeSet(s.excluded);
    j["locked"] = writeSet(s.locked);
    Json::put(j, "conversation", s.conversation);
    Json::put(j, "discovered", s.discovered);
    j["discoveredVerdicts"] = writeFlatMap(s.discoveredVerdicts);
    // An empty set is still written, as an empty array, which keeps "present but empty" apart from
    // "absent" after a reload.
    if (s.confirmedDiscoveredIDs) j["confirmedDiscoveredIDs"] = writeSet(*s.confirmedDiscoveredIDs);
    j["parents"] = writeFlatMap(s.parents);
    j["identities"] = writeFlatMap(s.identities);
    j["measured"] = writeFlatMap(s.measured);
    j["incomplete"] = writeSet(s.incomplete);
    return j;
}

void fromJson(const Json::Value& j, DeepSession& s) {
    Json::req(j, "id", s.id);
    Json::req(j, "language", s.language);
    Json::req(j, "items", s.items);
    readFlatMap(j, "verdicts", s.verdicts);
    Json::opt(j, "summary", s.summary);
    Json::opt(j, "failure", s.failure);
    Json::opt(j, "generatedAt", s.generatedAt);
    Json::opt(j, "scannedAt", s.scannedAt);
    // One buffer serves three sets, so each must be turned into its set before the next read
    // reuses it.
    std::vector<Uuid> ids;
    Json::req(j, "excluded", ids);
    s.excluded = toSet(ids);
    Json::req(j, "locked", ids);
    s.locked = toSet(ids);
    Json::req(j, "conversation", s.conversation);
    Json::req(j, "discovered", s.discovered);
    readFlatMap(j, "discoveredVerdicts", s.discoveredVerdicts);
    std::optional<std::vector<Uuid>> confirmed;
    Json::opt(j, "confirmedDiscoveredIDs", confirmed);
    if (confirmed) {
        s.confirmedDiscoveredIDs = toSet(*confirmed);
    } else {
        // Without the reset, a session that already held a set would keep it when the key is
        // absent.
        s.confirmedDiscoveredIDs.reset();
    }
    readFlatMap(j, "parents", s.parents);
    readFlatMap(j, "identities", s.identities);
    readFlatMap(j, "measured", s.measured);
    Json::req(j, "incomplete", ids);
    s.incomplete = toSet(ids);
}

}  // namespace tessary

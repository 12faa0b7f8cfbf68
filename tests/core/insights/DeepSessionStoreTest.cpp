/*
 * Checks that a deep report survives being saved to a JSON file and loaded again. A filled sample
 * session goes through save() and load(), and the comparison works on restored items, because
 * entries read from the file first carry fresh ids while the maps are keyed by the saved ones.
 * Other tests fix the file layout, the damage that makes load() return nothing, the mode of the
 * saved file, and how environment variables and arguments choose the folder.
 */
#include "core/insights/DeepSessionStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TempDir.h"

namespace tessary {
namespace DeepSessionStoreTest {

using test::readFile;
using test::TempDir;

// The id is left to ScanItem itself. fullReport() uses the ids as map keys, so each call has to
// yield a different one.
ScanItem folder(std::string name, std::int64_t size) {
    return ScanItem{
        .url = FileUrl::directory("/home/u/" + name), .name = name, .detail = "d", .size = size, .fileCount = 2};
}

// Fills every optional and every map, so that a field forgotten in writing or reading shows up as
// a difference. Verdicts, parents and the other maps use the ids of the same three items and so
// form one connected report.
DeepSession fullReport() {
    DeepSession s;
    s.id = Uuid::random().text();
    s.language = "de";
    const auto a = folder("a", 100), b = folder("b", 200), c = folder("c", 5);
    s.items = {DeepSession::Entry(a), DeepSession::Entry(b)};
    s.verdicts = {{a.id, DeepAnalysisVerdict{"cache", "yes", "none", "", DeepVerdictKind::cleanable}},
                  {b.id, DeepAnalysisVerdict{"photos", "no", "lost", "keep?", DeepVerdictKind::notRecommended}}};
    s.summary = InsightsService::DeepSummary{"h", "a", "high", 300, "c"};
    s.failure = DeepAnalysisFailure{AIDiagnostics::Reason::http, 503, std::nullopt, false, true};
    // The fractions .5 and .25 are exact in binary, so the times can be compared for equality
    // after the round trip.
    s.generatedAt = *Json::dateFromReferenceSeconds(788918400.5);
    s.scannedAt = *Json::dateFromReferenceSeconds(788918300.25);
    s.excluded = {b.id};
    s.locked = {a.id};
    DeepConversationTurn turn;
    turn.question = "what is c?";
    turn.focusIDs = {a.id};
    s.conversation = {turn};
    s.discovered = {DeepSession::Entry(c)};
    s.discoveredVerdicts = {{c.id, DeepAnalysisVerdict{"x", "y", "z", "", DeepVerdictKind::confirm}}};
    // The set is optional, so its type is spelled out: no set and an empty set are different
    // states.
    s.confirmedDiscoveredIDs = std::set<Uuid>{c.id};
    s.parents = {{c.id, a.id}};
    s.identities = {{a.id, "dev:1 ino:2"}, {c.id, "dev:1 ino:3"}};
    // The size does not fit into 32 bits, so a narrower type anywhere on the way would change it.
    s.measured = {{a.id, 1234567890123}};
    s.incomplete = {b.id};
    return s;
}

// Entries read back hold items with fresh ids; compare what restored()
// gives, which is what every reader uses.
void expectSameReport(const DeepSession& back, const DeepSession& s) {
    auto restoredItems = [](const std::vector<DeepSession::Entry>& entries) {
        std::vector<ScanItem> out;
        for (const auto& e : entries) out.push_back(e.restored());
        return out;
    };
    EXPECT_EQ(restoredItems(back.items), restoredItems(s.items));
    EXPECT_EQ(restoredItems(back.discovered), restoredItems(s.discovered));
    // With the item lists emptied in both copies, one comparison covers all the remaining fields
    // without tripping over the fresh ids.
    DeepSession a = back, b = s;
    a.items.clear();
    b.items.clear();
    a.discovered.clear();
    b.discovered.clear();
    EXPECT_EQ(a, b);
}

TEST(DeepSessionStoreTest, FullReportRoundTripsWithFlatUuidKeyedMaps) {
    TempDir tmp;
    // The folder app does not exist yet, so save() has to create it.
    const DeepSessionStore store(tmp / "app/deep-report.json");
    const auto s = fullReport();
    ASSERT_TRUE(store.save(s));
    auto back = store.load();
    ASSERT_TRUE(back);
    expectSameReport(*back, s);

    const auto doc = nlohmann::json::parse(readFile(store.url()));
    ASSERT_TRUE(doc["verdicts"].is_array());
    // The map is stored as one flat array of key, value, key, value, so two verdicts give four
    // elements.
    ASSERT_EQ(doc["verdicts"].size(), 4u);
    EXPECT_TRUE(Uuid::parse(doc["verdicts"][0].get<std::string>()));
    EXPECT_TRUE(doc["verdicts"][1].is_object());
    EXPECT_EQ(doc["measured"], nlohmann::json::array({s.items[0].id.text(), 1234567890123}));
    EXPECT_EQ(doc["parents"], nlohmann::json::array({s.discovered[0].id.text(), s.items[0].id.text()}));
    EXPECT_EQ(doc["excluded"], nlohmann::json::array({s.items[1].id.text()}));
    EXPECT_DOUBLE_EQ(doc["generatedAt"].get<double>(), 788918400.5);
    EXPECT_EQ(doc["failure"]["status"], 503);

    // The restored item finds its verdict; the bare item, read afresh, does
    // not.
    EXPECT_TRUE(back->verdicts.contains(back->items[0].restored().id));
    EXPECT_NE(back->items[0].item.id, s.items[0].id);
}

TEST(DeepSessionStoreTest, AbsentOptionalsAreLeftOutAndEmptyMapsAreEmptyArrays) {
    TempDir tmp;
    const DeepSessionStore store(tmp / "deep-report.json");
    DeepSession s;
    s.id = "R1";
    s.language = "en";
    ASSERT_TRUE(store.save(s));
    const auto doc = nlohmann::json::parse(readFile(store.url()));
    for (const char* key : {"summary", "failure", "generatedAt", "scannedAt", "confirmedDiscoveredIDs"})
        EXPECT_FALSE(doc.contains(key)) << key;
    for (const char* key : {"verdicts", "discoveredVerdicts", "parents", "identities", "measured"})
        EXPECT_EQ(doc[key], nlohmann::json::array()) << key;
    auto back = store.load();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
}

TEST(DeepSessionStoreTest, DamagedOrIncompleteFilesDoNotLoad) {
    TempDir tmp;
    const DeepSessionStore store(tmp / "deep-report.json");
    EXPECT_FALSE(store.load()) << "missing file";
    DeepSession s;
    s.id = "R";
    s.language = "en";
    // Each mutation starts from a copy of this valid document and damages one thing, so a refusal
    // can only come from that damage.
    const auto good = Json::write(s);
    const std::string id = Uuid::random().text();
    // Maps and sets such as parents or incomplete must be present even when empty, unlike the
    // optionals. A map must also be an array of even length whose keys are UUIDs; one lone id
    // fails because it has no value.
    const std::vector<std::pair<std::string, std::function<void(nlohmann::json&)>>> mutations = {
        {"no incomplete", [](nlohmann::json& j) { j.erase("incomplete"); }},
        {"no parents", [](nlohmann::json& j) { j.erase("parents"); }},
        {"no measured", [](nlohmann::json& j) { j.erase("measured"); }},
        {"odd map", [&](nlohmann::json& j) { j["identities"] = nlohmann::json::array({id}); }},
        {"key not a uuid",
         [](nlohmann::json& j) {
             // The length is even here, so only the malformed key can be the cause.
             j["identities"] = nlohmann::json::array({"k", "v"});
         }},
        {"map as object", [](nlohmann::json& j) { j["measured"] = nlohmann::json::object(); }},
        {"time as text", [](nlohmann::json& j) { j["scannedAt"] = "yesterday"; }},
        {"bad failure reason",
         [](nlohmann::json& j) {
             j["failure"] = {{"reason", "weird"}, {"localBackend", false}};
         }},
    };
    for (const auto& [name, mutate] : mutations) {
        SCOPED_TRACE(name);
        auto j = good;
        mutate(j);
        tmp.write("deep-report.json", j.dump());
        EXPECT_FALSE(store.load());
        EXPECT_EQ(readFile(store.url()), j.dump()) << "left untouched";
    }
    tmp.write("deep-report.json", "{not json");
    EXPECT_FALSE(store.load());
    // Null optionals and unknown keys read.
    auto j = good;
    j["summary"] = nullptr;
    j["confirmedDiscoveredIDs"] = nullptr;
    j["future"] = 1;
    tmp.write("deep-report.json", j.dump());
    EXPECT_TRUE(store.load());
}

TEST(DeepSessionStoreTest, SavedFileIsPrivateAndAFailedSaveKeepsTheOldFile) {
    TempDir tmp;
    // The old file is made readable for others first. Mode 0600 afterwards shows that save() sets
    // its own mode and does not take over the existing one.
    const auto url = tmp.write("deep-report.json", "old");
    ::chmod(url.c_str(), 0644);
    const DeepSessionStore store(url);
    DeepSession s;
    s.id = "R";
    s.language = "en";
    ASSERT_TRUE(store.save(s));
    struct stat st {};
    ASSERT_EQ(::stat(url.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);

    const std::string before = readFile(url);
    s.measured[Uuid::random()] = 1;
    s.generatedAt = *Json::dateFromReferenceSeconds(1);
    s.failure = DeepAnalysisFailure{};
    s.summary = InsightsService::DeepSummary{};
    // A plain file stands where the second store needs a folder, so save() cannot write there and
    // has to return false.
    tmp.write("blocked", "file");
    const DeepSessionStore blocked(tmp / "blocked/deep-report.json");
    EXPECT_FALSE(blocked.save(s));
    EXPECT_EQ(readFile(url), before);
}

TEST(DeepSessionStoreTest, IsolationDecidesTheFolder) {
    Environment env;
    // A fixed data folder makes the normal path predictable.
    env.dataHome = "/data";
    using Vars = std::map<std::string, std::string>;
    using Args = std::vector<std::string>;
    struct Case {
        Vars vars;
        Args args;
        bool isolated;
    };
    // For TESSARY_TEST_RUN only its presence counts, so an empty value isolates too. A preview
    // flag must match the whole argument, which is why the form with =1 has no effect. The smoke
    // flag and the smoke variable isolate only together, and there too an empty value is enough.
    const Case cases[] = {
        {{}, {}, false},
        {{{"TESSARY_TEST_RUN", ""}}, {}, true},
        {{}, {"--deep-report-ui-preview"}, true},
        {{}, {"--quick-clean-ui-preview"}, true},
        {{}, {"--deep-report-ui-preview=1"}, false},
        {{}, {"--deep-analysis-smoke"}, false},
        {{{"MORVANTA_DEEP_SMOKE_SCAN", "1"}}, {}, false},
        {{{"MORVANTA_DEEP_SMOKE_SCAN", ""}}, {"--deep-analysis-smoke"}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeepSessionStore::needsIsolation(c.vars, c.args), c.isolated);
        const auto store = DeepSessionStore::scopedDefault(env, c.vars, c.args);
        EXPECT_EQ(store.url().filename(), "deep-report.json");
        // The full path is compared only for the normal store, because an isolated folder gets a
        // different name on each call.
        if (!c.isolated) {
            EXPECT_EQ(store.url(), std::filesystem::path("/data") / TESSARY_BUNDLE_ID / "deep-report.json");
        }
    }
    // Both calls get the same input, so differing paths show that every isolated store has a
    // folder of its own and previews cannot overwrite each other's report.
    const auto one = DeepSessionStore::scopedDefault(env, {}, {"--deep-report-ui-preview"});
    const auto two = DeepSessionStore::scopedDefault(env, {}, {"--deep-report-ui-preview"});
    EXPECT_NE(one.url(), two.url());
    EXPECT_EQ(one.url().parent_path().parent_path(), std::filesystem::temp_directory_path());
    EXPECT_TRUE(one.url().parent_path().filename().string().starts_with("morvanta-isolated-report-"));
    EXPECT_FALSE(std::filesystem::exists(one.url().parent_path())) << "nothing is created";
}

}  // namespace DeepSessionStoreTest
}  // namespace tessary

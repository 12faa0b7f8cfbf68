#include "core/support/Json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "support/BoundedRun.h"

namespace tessary {
namespace JsonTest {

enum class Shade { light, deepBlue, notRecommended };

constexpr std::array<Json::EnumName<Shade>, 3> kShadeNames{{
    {Shade::light, "light"},
    {Shade::deepBlue, "deepBlue"},
    {Shade::notRecommended, "not_recommended"},
}};
constexpr std::span<const Json::EnumName<Shade>> enumNames(Shade) { return kShadeNames; }

struct Leaf {
    std::string name;
    std::int64_t size = 0;
    bool operator==(const Leaf&) const = default;
};

Json::Value toJson(const Leaf& l) {
    Json::Value j = Json::Value::object();
    Json::put(j, "name", l.name);
    Json::put(j, "size", l.size);
    return j;
}
void fromJson(const Json::Value& j, Leaf& l) {
    Json::req(j, "name", l.name);
    Json::req(j, "size", l.size);
}

struct Sample {
    Uuid id;
    std::string title;
    std::int64_t count = 0;
    std::uint64_t inode = 0;
    double ratio = 0;
    bool flag = false;
    Shade shade = Shade::light;
    std::vector<Leaf> leaves;
    std::map<std::string, std::int64_t> counts;
    std::optional<std::string> note;
    std::optional<Date> when;
    std::optional<Shade> tint;
    bool recommend = true;
    bool operator==(const Sample&) const = default;
};

Json::Value toJson(const Sample& s) {
    Json::Value j = Json::Value::object();
    Json::put(j, "id", s.id);
    Json::put(j, "title", s.title);
    Json::put(j, "count", s.count);
    Json::put(j, "inode", s.inode);
    Json::put(j, "ratio", s.ratio);
    Json::put(j, "flag", s.flag);
    Json::put(j, "shade", s.shade);
    Json::put(j, "leaves", s.leaves);
    Json::put(j, "counts", s.counts);
    Json::putOpt(j, "note", s.note);
    Json::putOpt(j, "when", s.when);
    Json::putOpt(j, "tint", s.tint);
    Json::put(j, "recommend", s.recommend);
    return j;
}
void fromJson(const Json::Value& j, Sample& s) {
    Json::req(j, "id", s.id);
    Json::req(j, "title", s.title);
    Json::req(j, "count", s.count);
    Json::req(j, "inode", s.inode);
    Json::req(j, "ratio", s.ratio);
    Json::req(j, "flag", s.flag);
    Json::req(j, "shade", s.shade);
    Json::req(j, "leaves", s.leaves);
    Json::req(j, "counts", s.counts);
    Json::opt(j, "note", s.note);
    Json::opt(j, "when", s.when);
    Json::opt(j, "tint", s.tint);
    Json::optOr(j, "recommend", s.recommend);
}

Sample fullSample() {
    Sample s;
    s.id = Uuid::random();
    s.title = "Caches";
    s.count = -42;
    s.inode = 18446744073709551615ull;
    s.ratio = 0.25;
    s.flag = true;
    s.shade = Shade::notRecommended;
    s.leaves = {{"a", 1}, {"b", 2}};
    s.counts = {{"jpg", 3}, {"", 1}};
    s.note = "n";
    s.when = Json::storedDate(std::chrono::system_clock::now());
    s.tint = Shade::deepBlue;
    s.recommend = false;
    return s;
}

TEST(Json, RoundTripKeepsEveryField) {
    const Sample s = fullSample();
    auto back = Json::parse<Sample>(Json::encode(s));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, s);
}

TEST(Json, AbsentOptionalsAreLeftOutAndReadBackAbsent) {
    Sample s = fullSample();
    s.note.reset();
    s.when.reset();
    s.tint.reset();
    const Json::Value j = Json::write(s);
    EXPECT_FALSE(j.contains("note"));
    EXPECT_FALSE(j.contains("when"));
    EXPECT_FALSE(j.contains("tint"));
    EXPECT_EQ(Json::encode(s).find("null"), std::string::npos);
    auto back = Json::decode<Sample>(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
}

TEST(Json, OptionalNullReadsAsAbsentAndOptOrKeepsDefault) {
    Json::Value j = Json::write(fullSample());
    j["note"] = nullptr;
    j.erase("recommend");
    auto back = Json::decode<Sample>(j);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->note);
    EXPECT_TRUE(back->recommend);
}

TEST(Json, UnknownKeysAreIgnored) {
    Json::Value j = Json::write(fullSample());
    j["somethingNew"] = Json::Value::array({1, 2});
    j["leaves"][0]["extra"] = "x";
    EXPECT_TRUE(Json::decode<Sample>(j));
}

struct Rejection {
    const char* what;
    std::function<void(Json::Value&)> spoil;
    const char* where;  // expected start of the error text
};

TEST(Json, StrictRejectionsMakeTheWholeDocumentUnreadable) {
    const std::vector<Rejection> cases = {
        {"missing required key", [](Json::Value& j) { j.erase("title"); }, "title"},
        {"required key null", [](Json::Value& j) { j["count"] = nullptr; }, "count"},
        {"string for integer", [](Json::Value& j) { j["count"] = "12"; }, "count"},
        {"fraction for integer", [](Json::Value& j) { j["count"] = 1.5; }, "count"},
        {"boolean for integer", [](Json::Value& j) { j["count"] = true; }, "count"},
        {"integer too large", [](Json::Value& j) { j["count"] = 18446744073709551615ull; }, "count"},
        {"negative unsigned", [](Json::Value& j) { j["inode"] = -1; }, "inode"},
        {"integer for boolean", [](Json::Value& j) { j["flag"] = 1; }, "flag"},
        {"number for string", [](Json::Value& j) { j["title"] = 3; }, "title"},
        {"string for double", [](Json::Value& j) { j["ratio"] = "0.5"; }, "ratio"},
        {"enum wrong case", [](Json::Value& j) { j["shade"] = "Light"; }, "shade"},
        {"enum raw value by case name", [](Json::Value& j) { j["shade"] = "notRecommended"; }, "shade"},
        {"enum not a string", [](Json::Value& j) { j["shade"] = 0; }, "shade"},
        {"optional enum names no case", [](Json::Value& j) { j["tint"] = "dark"; }, "tint"},
        {"optional of wrong type", [](Json::Value& j) { j["note"] = false; }, "note"},
        {"bad uuid", [](Json::Value& j) { j["id"] = "not-a-uuid"; }, "id"},
        {"array element wrong", [](Json::Value& j) { j["leaves"][1]["size"] = "2"; }, "leaves[1].size"},
        {"nested missing key", [](Json::Value& j) { j["leaves"][0].erase("name"); }, "leaves[0].name"},
        {"object for array", [](Json::Value& j) { j["leaves"] = Json::Value::object(); }, "leaves"},
        {"map value wrong", [](Json::Value& j) { j["counts"]["jpg"] = "3"; }, "counts.jpg"},
        {"date as string", [](Json::Value& j) { j["when"] = "2024-01-01"; }, "when"},
        {"optOr of wrong type", [](Json::Value& j) { j["recommend"] = "yes"; }, "recommend"},
    };
    for (const auto& c : cases) {
        Json::Value j = Json::write(fullSample());
        c.spoil(j);
        auto r = Json::decode<Sample>(j);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().message.rfind(c.where, 0), 0u) << c.what << ": " << r.error().message;
    }
}

TEST(Json, DocumentLevelFailuresAreValuesNotExceptions) {
    EXPECT_FALSE(Json::parse<Sample>("{not json"));
    EXPECT_FALSE(Json::parse<Sample>("[]"));
    EXPECT_FALSE(Json::parse<Sample>("null"));
    EXPECT_FALSE(Json::parse<std::vector<Leaf>>("[{\"name\":\"a\",\"size\":1},{\"name\":\"b\"}]"));
    EXPECT_FALSE(Json::parseText(""));
}

TEST(Json, IntegralFloatsReadAsIntegers) {
    auto r = Json::parse<Leaf>(R"({"name":"a","size":12.0})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size, 12);
}

TEST(Json, DatesCountSecondsFrom2001) {
    using namespace std::chrono;
    const Date ref = sys_days{year{2001} / January / 1};
    EXPECT_EQ(Json::write(ref), Json::Value(0.0));
    EXPECT_DOUBLE_EQ(Json::write(ref + hours(24)).get<double>(), 86400.0);
    EXPECT_DOUBLE_EQ(Json::write(Date(sys_days{year{1970} / January / 1})).get<double>(), -978307200.0);

    auto d = Json::decode<Date>(Json::Value(0));
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, ref);
    d = Json::decode<Date>(Json::Value(1.5));
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, ref + milliseconds(1500));
}

TEST(Json, DatesWithWholeMicrosecondsRoundTripExactly) {
    using namespace std::chrono;
    const Date ref = sys_days{year{2001} / January / 1};
    for (auto offset : {microseconds(1), microseconds(-1), microseconds(789'123'456'789'123),
                        microseconds(3'155'760'000'000'001), microseconds(-978'307'200'000'001)}) {
        const Date date = ref + offset;
        auto back = Json::decode<Date>(Json::write(date));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, date) << offset.count();
    }
    // Sub-microsecond detail does not survive a double; storedDate says what will.
    const Date fine = ref + nanoseconds(1'700'000'000'123'456'789);
    auto back = Json::decode<Date>(Json::write(fine));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, Json::storedDate(fine));
}

TEST(Json, FarDatesArePinnedToTheClockRange) {
    using namespace std::chrono;
    for (double far : {1e300, 63113904000.0}) {  // the latter: the year 4001
        auto d = Json::decode<Date>(Json::Value(far));
        ASSERT_TRUE(d);
        EXPECT_GT(*d, Date(sys_days{year{2262} / January / 1}));
        EXPECT_TRUE(std::isfinite(Json::write(*d).get<double>()));
    }
    auto early = Json::decode<Date>(Json::Value(-1e300));
    ASSERT_TRUE(early);
    EXPECT_LT(*early, Date(sys_days{year{1678} / December / 31}));
    EXPECT_LT(Json::write(*early).get<double>(), -9.0e9);
}

TEST(Json, EnumTextsAreExact) {
    EXPECT_EQ(Json::enumText(Shade::notRecommended), "not_recommended");
    EXPECT_EQ(Json::enumFromText<Shade>("deepBlue"), Shade::deepBlue);
    EXPECT_FALSE(Json::enumFromText<Shade>("deepblue"));
    EXPECT_FALSE(Json::enumFromText<Shade>(""));
    EXPECT_EQ(Json::enumCases<Shade>(), (std::vector<Shade>{Shade::light, Shade::deepBlue, Shade::notRecommended}));
}

TEST(Json, DumpIsCompactAndSurvivesInvalidUtf8) {
    Json::Value j = Json::Value::object();
    j["a"] = std::string("bad\xff name");
    const std::string text = Json::dump(j);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(' ', 0), text.find(" name"));
}

// Text nested past any document written here is refused before the parser
// builds a value per level; brackets inside strings are only text.
TEST(Json, DeepNestingIsRefusedBeforeParsing) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(Json::parseText(nested(256)));
    EXPECT_FALSE(Json::parseText(nested(257)));
    EXPECT_FALSE(Json::parseText("{\"a\":" + nested(300) + "}"));
    EXPECT_TRUE(Json::parseText("[\"" + std::string(1000, '[') + "\\\"{\"]"));

    const std::string bomb(4u << 20, '[');
    const auto outcome = test::boundedRun([&] { return Json::parseText(bomb) ? 1 : 0; }, 60);
    EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
    EXPECT_EQ(outcome.result, 0);
}

}  // namespace JsonTest
}  // namespace tessary

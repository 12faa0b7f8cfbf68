#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "LocalizationTestSupport.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/StringTables.h"
#include "core/support/Environment.h"

namespace tessary {
namespace KeyCoverageTest {

namespace fs = std::filesystem;

struct Lookup {
    std::string key;
    bool plural = false;
    std::string where;
};

bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Every call L("..."), LP("..."), LFormat("...") and LPFormat("...") with a
// literal key in one source text.
void collect(const std::string& text, const std::string& file, std::vector<Lookup>& out) {
    for (const std::string_view call : {"L(\"", "LP(\"", "LFormat(\"", "LPFormat(\""}) {
        for (std::size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
            if (at > 0 && (isIdentifierChar(text[at - 1]) || text[at - 1] == '.' || text[at - 1] == '>')) continue;
            const std::size_t start = at + call.size();
            const std::size_t end = text.find('"', start);
            if (end == std::string::npos) continue;
            const std::string key = text.substr(start, end - start);
            // Only a whole literal is a key; "prefix." + name is looked up
            // under a name known at run time.
            const std::size_t next = text.find_first_not_of(" \t\n", end + 1);
            if (key.empty() || next == std::string::npos || (text[next] != ')' && text[next] != ',')) continue;
            out.push_back({key, call.starts_with("LP"), file});
        }
    }
}

std::vector<Lookup> literalLookups() {
    std::vector<Lookup> out;
    for (const auto& e : fs::recursive_directory_iterator(TESSARY_SOURCE_DIR)) {
        const auto ext = e.path().extension();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        collect(text.str(), fs::relative(e.path(), TESSARY_SOURCE_DIR).string(), out);
    }
    return out;
}

// A key looked up in the code but missing from the tables shows as the raw
// key; the table check makes the other languages follow English.
TEST(KeyCoverage, EveryLiteralKeyTheCodeLooksUpIsInTheTables) {
    const auto lookups = literalLookups();
    ASSERT_GT(lookups.size(), 100u);  // the scan found the sources
    const auto tables = StringTables::load(Environment::fromMachine().resources);
    const StringTable* english = tables.table("en");
    ASSERT_NE(english, nullptr);
    std::set<std::string> reported;
    for (const auto& l : lookups) {
        const bool found = english->contains(l.key) || (l.plural && english->contains(l.key + ".other"));
        if (!found && reported.insert(l.key).second) ADD_FAILURE() << l.key << " (" << l.where << ")";
    }
}

TEST(KeyCoverage, TheScanSeesOnlyLookupCallsWithLiteralKeys) {
    std::vector<Lookup> found;
    collect(
        R"(L("a.b"); LP("c.d", n); x.L("no"); URL("no"); LFormat("e", a); L(key); L(""); L("g." + n); LPFormat("f", 1, {});)",
        "x", found);
    std::vector<std::string> keys;
    for (const auto& f : found) keys.push_back(f.key + (f.plural ? "+" : ""));
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"a.b", "c.d+", "e", "f+"}));
}

TEST(FormatBytes, DecimalUnitsInTheLanguageInForce) {
    test::ScopedLocalization en("en");
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 KB"},
        {-5, "0 KB"},
        {1499, "1 KB"},
        {999'999, "1000 KB"},
        {1'000'000, "1 MB"},
        {999'999'999, "1000 MB"},
        {1'000'000'000, "1.0 GB"},
        {1'460'000'000, "1.5 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;
    test::ScopedLocalization fr("fr");
    EXPECT_EQ(formatBytes(2'250'000'000), "2,2 Go");
}

}  // namespace
}  // namespace tessary

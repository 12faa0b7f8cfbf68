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
#include "core/i18n/Localization.h"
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

// A number written before a countable noun takes the plural rules, so that
// no text reads "1 apps": only a name may stand there instead of a count.
TEST(KeyCoverage, CountsBeforeANounAreAlwaysPluralFamilies) {
    const auto tables = StringTables::load(Environment::fromMachine().resources);
    const StringTable* english = tables.table("en");
    ASSERT_NE(english, nullptr);
    const std::set<std::string> nameNotCount = {"item.name.langPackFmt"};
    const std::vector<std::string> nouns = {"items", "apps", "folders", "files", "photos", "videos", "days", "groups"};
    for (const auto& [key, text] : *english) {
        if (key.ends_with(".one") || key.ends_with(".other") || nameNotCount.contains(key)) continue;
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
            // The next one or two words after the placeholder.
            const std::string rest = text.substr(at + 1, 40);
            for (const auto& noun : nouns) {
                const auto found = rest.find(" " + noun);
                if (found != std::string::npos && found <= 12 &&
                    rest.substr(0, found).find_first_of(".,;:") == std::string::npos) {
                    ADD_FAILURE() << key << ": " << text;
                }
            }
        }
    }
}

TEST(Plurals, CountsReadRightInEnglishAndGerman) {
    const struct {
        const char* language;
        const char* key;
        const char* texts[4];  // 0, 1, 2, 5
    } cases[] = {
        {"en", "uninstall.sizeApps", {"0 apps", "1 app", "2 apps", "5 apps"}},
        {"en", "home.stat.itemsCount", {"0 items", "1 item", "2 items", "5 items"}},
        {"en", "deep.report.itemCount", {"0 folders", "1 folder", "2 folders", "5 folders"}},
        {"de", "uninstall.sizeApps", {"0 Apps", "1 App", "2 Apps", "5 Apps"}},
        {"de", "home.stat.itemsCount", {"0 Objekte", "1 Objekt", "2 Objekte", "5 Objekte"}},
        {"de",
         "deep.chat.breakdown",
         {"Aufschlüsselung von 0 Ordnern", "Aufschlüsselung von 1 Ordner", "Aufschlüsselung von 2 Ordnern",
          "Aufschlüsselung von 5 Ordnern"}},
    };
    const std::int64_t counts[] = {0, 1, 2, 5};
    for (const auto& c : cases) {
        test::ScopedLocalization language(c.language);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(LP(c.key, counts[i]), c.texts[i]) << c.language << " " << c.key;
    }
    test::ScopedLocalization en("en");
    EXPECT_EQ(LP("cleanup.progress.summary", 1, 0), "0 of 1 item done");
    EXPECT_EQ(LP("cleanup.progress.summary", 5, 2), "2 of 5 items done");
    EXPECT_EQ(LP("uninstall.detail.summary", 1, "3 MB"), "1 item \u00B7 3 MB");
    test::ScopedLocalization de("de");
    EXPECT_EQ(LP("cleanup.progress.summary", 1, 1), "1 von 1 Objekt erledigt");
    EXPECT_EQ(LP("folder.working.count", 5, "2"), "2 von 5 Dateien");
}

// Two texts shown side by side on one control read differently in every
// language: a folder tile's "Keep This" action beside the keeper's own "Keep"
// badge, a comparison's two panes.
TEST(KeyCoverage, TextsShownTogetherDifferInEveryLanguage) {
    const auto tables = StringTables::load(Environment::fromMachine().resources);
    const std::pair<const char*, const char*> pairs[] = {
        {"folder.setKeeper", "photo.keep"},
        {"video.crop.after", "video.compare.original"},
        {"video.repair.after", "video.compare.original"},
    };
    ASSERT_FALSE(tables.languages().empty());
    for (const auto& code : tables.languages()) {
        const StringTable* table = tables.table(code);
        ASSERT_NE(table, nullptr) << code;
        for (const auto& [first, second] : pairs) {
            const auto a = table->find(first);
            const auto b = table->find(second);
            ASSERT_TRUE(a != table->end() && b != table->end()) << code << " " << first << " " << second;
            EXPECT_NE(a->second, b->second) << code << ": " << first << " and " << second << " both read " << a->second;
        }
    }
}

// A section title the uninstaller shows over the leftovers reads in the
// language, not as the English name of a folder.
TEST(KeyCoverage, LeftoverSectionTitlesAreTranslated) {
    const auto tables = StringTables::load(Environment::fromMachine().resources);
    const StringTable* english = tables.table("en");
    ASSERT_NE(english, nullptr);
    for (const auto& code : tables.languages()) {
        if (code == "en") continue;
        const StringTable* table = tables.table(code);
        ASSERT_NE(table, nullptr) << code;
        for (const char* key :
             {"uninstall.kind.appSupport", "uninstall.kind.savedState", "uninstall.kind.groupContainers"}) {
            EXPECT_NE(table->at(key), english->at(key)) << code << " " << key;
        }
    }
}

// The Japanese crop tool goes by one name on every screen: its title uses the
// word its buttons, hints and progress use.
TEST(KeyCoverage, JapaneseNamesTheCropToolOneWay) {
    const auto tables = StringTables::load(Environment::fromMachine().resources);
    const StringTable* japanese = tables.table("ja");
    ASSERT_NE(japanese, nullptr);
    ASSERT_NE(japanese->find("video.crop.title"), japanese->end());
    EXPECT_NE(japanese->at("video.crop.title").find("\u30AF\u30ED\u30C3\u30D7"), std::string::npos)
        << japanese->at("video.crop.title");
    for (const auto& [key, text] : *japanese) {
        if (!key.starts_with("video.crop.")) continue;
        EXPECT_EQ(text.find("\u30C8\u30EA\u30DF\u30F3\u30B0"), std::string::npos) << key;
    }
}

// The German table speaks to the user in one form, the formal one.
TEST(KeyCoverage, GermanAddressesTheUserFormallyThroughout) {
    const auto tables = StringTables::load(Environment::fromMachine().resources);
    const StringTable* german = tables.table("de");
    ASSERT_NE(german, nullptr);
    const std::set<std::string> informal = {"du",     "dich",   "dir",  "dein",   "deine", "deinen", "deinem",
                                            "deiner", "deines", "hast", "kannst", "bist",  "willst", "musst"};
    for (const auto& [key, text] : *german) {
        std::string word;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            const unsigned char ch = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
            if (std::isalpha(ch) != 0) {
                word.push_back(static_cast<char>(std::tolower(ch)));
                continue;
            }
            if (informal.contains(word)) ADD_FAILURE() << key << ": " << text;
            word.clear();
        }
    }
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

}  // namespace KeyCoverageTest
}  // namespace tessary

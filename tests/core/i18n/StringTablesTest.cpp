/*
 * Covers loading the string tables from a resource folder and checking them against each other. A
 * load never stops at a bad file: it collects issues beside the usable entries, and the tests
 * compare both. The folders are built in a TempDir, except for the test that loads the shipped
 * resources. TableCheck then takes loaded or hand-built tables, with English as the reference, and
 * returns one fault for each language and key.
 */
#include "core/i18n/StringTables.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "core/i18n/TableCheck.h"
#include "core/support/Environment.h"
#include "support/BoundedRun.h"
#include "support/TempDir.h"

namespace tessary {
namespace StringTablesTest {

using test::TempDir;

TEST(StringTables, MergesTheFilesOfEachLanguageAndReportsBadOnes) {
    TempDir dir;
    dir.write("l10n/en/a.json", R"({"a.one": "A", "shared": "first", "empty": ""})");
    dir.write("l10n/en/b.json", R"({"b.key": "B", "shared": "second", "num": 3})");
    dir.write("l10n/en/broken.json", R"({"c": )");
    // Only the JSON files are tables; this one is passed over without an issue.
    dir.write("l10n/en/notes.txt", "ignored");
    // Valid JSON, but not an object, so it is reported. Its folder still makes "de" a language,
    // with no texts.
    dir.write("l10n/de/x.json", R"(["not", "an", "object"])");
    // The folder name is not a language code, so it is neither listed as a language nor reported.
    dir.write("l10n/bad..name/x.json", R"({"k": "v"})");
    dir.write("l10n/../../escape/x.json", R"({"k": "v"})");

    const auto tables = StringTables::load(dir.path());
    EXPECT_EQ(tables.languages(), (std::vector<std::string>{"de", "en"}));
    ASSERT_NE(tables.text("en", "a.one"), nullptr);
    EXPECT_EQ(*tables.text("en", "b.key"), "B");
    EXPECT_EQ(*tables.text("en", "shared"), "first");  // the first file (by name) keeps a key
    // An empty text is treated as missing without an issue, whereas the number under "num" is
    // reported below.
    EXPECT_EQ(tables.text("en", "empty"), nullptr);
    EXPECT_EQ(tables.text("en", "num"), nullptr);
    EXPECT_EQ(tables.text("fr", "a.one"), nullptr);

    std::vector<std::string> messages;
    // Only the file name is kept, since the temporary folder differs from run to run; sorting
    // removes any dependence on the order of the issues.
    for (const auto& i : tables.issues()) messages.push_back(i.file.filename().string() + ": " + i.message);
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{"b.json: \"shared\" is defined in more than one file",
                                                  "b.json: the value of \"num\" is not a text",
                                                  "broken.json: not a JSON object", "x.json: not a JSON object"}));
}

// A table made huge (sparse here), nested without end or replaced by a FIFO
// is an issue of its own file; the language's other tables still load, and
// the whole load ends at once in little memory.
TEST(StringTables, AHugeDeepOrFifoTableIsAnIssueAndTheOthersStillLoad) {
    TempDir dir;
    dir.write("l10n/en/a.json", R"({"a.one": "A"})");
    const auto huge = dir.write("l10n/en/huge.json", R"({"h": "H"})");
    // One GiB is far above the 4 MiB limit. Reading the file before looking at its size would
    // break the memory bound.
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);
    // Two MiB of open brackets stay under the size limit, so this file does reach the parser,
    // where one level of recursion for each bracket could exhaust the stack.
    std::ofstream(dir / "l10n/en/deep.json", std::ios::binary) << std::string(2u << 20, '[');
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    ASSERT_EQ(::mkfifo((dir / "l10n/en/fifo.json").c_str(), 0600), 0);
    const auto outcome = test::boundedRun(
        [&] {
            // The returned number tells which check failed: 1 for the good table, 2 for a text
            // taken from the huge file, 3 for the list of issues. That list names the deep and the
            // huge file; the FIFO adds no message to it.
            const auto tables = StringTables::load(dir.path());
            if (tables.text("en", "a.one") == nullptr || *tables.text("en", "a.one") != "A") return 1;
            if (tables.text("en", "h") != nullptr) return 2;
            std::vector<std::string> messages;
            for (const auto& i : tables.issues()) messages.push_back(i.file.filename().string() + ": " + i.message);
            std::sort(messages.begin(), messages.end());
            return messages == std::vector<std::string>{"deep.json: not a JSON object", "huge.json: larger than 4 MiB"}
                       ? 0
                       : 3;
        },
        30);
    EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
    EXPECT_EQ(outcome.result, 0);
}

TEST(StringTables, MissingFolderGivesNoLanguagesAndAnIssue) {
    TempDir dir;
    const auto tables = StringTables::load(dir.path());
    EXPECT_TRUE(tables.languages().empty());
    // A missing folder is reported as a single issue, not thrown as an error.
    EXPECT_EQ(tables.issues().size(), 1u);
}

// A code is two or three letters, optionally followed by subtags, each after a single hyphen.
// Since the code becomes part of a path, dots, slashes and a trailing line break must fail.
TEST(StringTables, OnlyPlainLanguageCodesNameAFolder) {
    for (const char* ok : {"en", "zh-Hans", "pt-BR", "sr-Latn-RS", "fil"})
        EXPECT_TRUE(StringTables::isLanguageCode(ok));
    for (const char* bad : {"", "e", "english", "..", "en/..", "../en", "en-", "en--US", "en_US", "de\n", "zh-Hans/"}) {
        EXPECT_FALSE(StringTables::isLanguageCode(bad)) << bad;
    }
}

// The shipped tables: every language holds the same keys as English with the
// same placeholders.
TEST(TableCheck, ShippedTablesAreComplete) {
    const auto tables = StringTables::load(Environment::fromMachine().resources);
    const auto faults = TableCheck::run(tables);
    // Each fault becomes a failure of its own, so one run lists them all.
    for (const auto& f : faults) ADD_FAILURE() << f.language << " " << f.key << ": " << f.message;
    // English and the nine codes listed in the next test. The count also notices a language folder
    // added beyond these.
    EXPECT_EQ(tables.languages().size(), 10u);
}

TEST(TableCheck, FindsMissingKeysWrongPlaceholdersAndPluralGaps) {
    std::map<std::string, StringTable, std::less<>> langs;
    langs["en"] = {{"a", "A %@"}, {"b", "B %d of %@"}, {"n.one", "%@ file in %2$@"}, {"n.other", "%@ files in %2$@"}};
    // Every other supported language starts as a faithful copy...
    for (const char* code : {"zh-Hans", "zh-Hant", "ja", "ko", "es", "fr", "de", "pt", "ru"}) {
        // Placeholders are compared by position and type, not by order: "%2$@: %1$d" agrees with
        // the English "B %d of %@", since 1 is the integer and 2 the text in both.
        langs[code] = {{"a", "a %@"}, {"b", "%2$@: %1$d"}, {"n.other", "%1$@ x %2$@"}};
    }
    // A "one" form may leave out the count, as in "one x", but the remaining argument must then
    // keep its number 2.
    for (const char* code : {"es", "fr", "de", "pt"}) langs[code]["n.one"] = "one x in %2$@";
    langs["ru"]["n.one"] = "%@ x %2$@";
    langs["ru"]["n.few"] = "%@ x %2$@";
    langs["ru"]["n.many"] = "%@ x %2$@";
    // The starting tables must be free of faults, or the list at the end would contain more than
    // the planted ones.
    EXPECT_TRUE(TableCheck::run(StringTables(langs)).empty());

    // ...then each fault is planted once.
    langs["de"].erase("a");
    langs["fr"]["b"] = "%@ of %@";       // integer became text
    langs["es"]["extra"] = "x";          // English lacks it
    langs["ru"].erase("n.few");          // Russian needs "few"
    langs["ja"]["n.one"] = "%@ x %2$@";  // Japanese never uses "one"
    // The count of a family is passed as text, "%@" in English, so "%d" in the same position is a
    // mismatch.
    langs["ko"]["n.other"] = "%d x %2$@";
    langs.erase("pt");
    std::vector<std::string> got;
    for (const auto& f : TableCheck::run(StringTables(langs))) got.push_back(f.language + " " + f.key);
    std::sort(got.begin(), got.end());
    // A language that is missing altogether is reported once with an empty key, hence "pt " with
    // its trailing space, and not once for each key.
    EXPECT_EQ(got, (std::vector<std::string>{"de a", "es extra", "fr b", "ja n.one", "ko n.other", "pt ", "ru n.few"}));
}

}  // namespace StringTablesTest
}  // namespace tessary

/*
 * Checks how exclusion rules match file names and paths. A glob is translated into an anchored
 * regular expression, while a pattern is searched for as it stands; both go through RegexCache,
 * which compiles each text once and keeps failures too. RuleEvaluator::isExcluded applies a list
 * of tests, each naming a column, a relation and a value. The cache's compile counter is shared by
 * the whole process, so a test that reads it resets it first and uses texts found nowhere else in
 * this file.
 */
#include "core/rules/RuleEvaluator.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <atomic>
#include <thread>
#include <vector>

#include "core/rules/RegexCache.h"

namespace tessary {
namespace RuleEvaluatorTest {

// Shortens the case tables below. The id is the same for all of them, as no result here depends on
// it.
RuleExclude test(RuleExclude::Column column, RuleExclude::Relation relation, std::string value) {
    return RuleExclude{"t", column, relation, std::move(value)};
}

using C = RuleExclude::Column;
using R = RuleExclude::Relation;

TEST(RuleEvaluatorTest, GlobTranslation) {
    EXPECT_EQ(RuleEvaluator::globToRegex(""), "^$");
    EXPECT_EQ(RuleEvaluator::globToRegex("a*b"), "^a[^/]*b$");
    EXPECT_EQ(RuleEvaluator::globToRegex("a/**"), "^a/.*$");
    // Stars are taken from the left, two at a time: "***" is "**", which crosses slashes, followed
    // by a single "*", which does not.
    EXPECT_EQ(RuleEvaluator::globToRegex("***"), "^.*[^/]*$");
    // A question mark is no wildcard in these globs; it is escaped like the other special
    // characters.
    EXPECT_EQ(RuleEvaluator::globToRegex("x.y?(z)[1]{2}|^$+\\"), "^x\\.y\\?\\(z\\)\\[1\\]\\{2\\}\\|\\^\\$\\+\\\\$");
}

TEST(RuleEvaluatorTest, GlobMatching) {
    struct Case {
        const char* glob;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"/d/*/name", "/d/sub/name", true},
        {"/d/*/name", "/d/a/b/name", false},
        {"/d/**/name", "/d/a/b/name", true},
        {"/d/**/name", "/d/sub/name", true},
        {"/d/**/name", "/d/name", false},
        {"/d/**", "/d/", true},
        {"/d/**", "/d/x/y", true},
        {"/d/**", "/d", false},
        {"/d/a*", "/d/abc/x", false},
        {"/d/a**", "/d/abc/x", true},
        {"/d/file.txt", "/d/fileXtxt", false},
        {"/d/what?", "/d/whatx", false},
        {"/d/what?", "/d/what?", true},
        {"**/*.db", "/home/u/.config/App/store.db", true},
        {"**/*.db", "/home/u/.config/App/store.db-wal", false},
        {"~/x/**", "/home/u/x/y", false},
        {"/d/[x", "/d/[x", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RegexCache::matchesGlob(c.glob, c.text), c.matches) << c.glob << " vs " << c.text;
    }
}

TEST(RuleEvaluatorTest, PatternsSearchAnywhereAndBadOnesCompileOnce) {
    // Unlike a glob, a pattern is not anchored, so it may match in the middle of the text unless
    // it carries its own "^".
    EXPECT_EQ(RegexCache::matchesPattern("b+c", "abbcd"), true);
    EXPECT_EQ(RegexCache::matchesPattern("^b", "abc"), false);

    // A pattern that does not compile matches nothing: it is an error.
    RegexCache::resetCompileCount();
    EXPECT_EQ(RegexCache::matchesPattern("(unbalanced", "(unbalanced").error().code, EINVAL);
    EXPECT_EQ(RegexCache::matchesPattern("(unbalanced", "anything").error().code, EINVAL);
    // Two lookups cost one compilation, so the failure itself is cached and a broken rule is not
    // compiled again for each file.
    EXPECT_EQ(RegexCache::compileCount(), 1);

    // A glob and a pattern of the same text are separate entries.
    RegexCache::resetCompileCount();
    EXPECT_TRUE(RegexCache::matchesGlob("same-text-9f2", "same-text-9f2"));
    EXPECT_TRUE(RegexCache::matchesPattern("same-text-9f2", "same-text-9f2"));
    // If the two kinds shared an entry, whichever came first would decide whether the text is
    // anchored for both.
    EXPECT_EQ(RegexCache::compileCount(), 2);
}

// Eight threads run 200 rounds of two lookups, 3200 in all, and still only two compilations may
// happen, one per glob. A cache that checked and inserted in separate steps could compile the same
// glob on several threads.
TEST(RuleEvaluatorTest, CompilesOnceUnderContention) {
    RegexCache::resetCompileCount();
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // The threads count mismatches in an atomic and leave the assertion to the main
                // thread.
                if (!RegexCache::matchesGlob("/contended/*/glob-71c.*", "/contended/x/glob-71c.log")) ++mismatches;
                if (RegexCache::matchesGlob("/contended/other-*", "/elsewhere")) ++mismatches;
            }
        });
    }
    // Joining comes before the counters are read, so that all lookups are included, and before the
    // vector is destroyed, since destroying a joinable thread ends the program.
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(RegexCache::compileCount(), 2);
}

TEST(RuleEvaluatorTest, RelationsOnNameAndPath) {
    struct Case {
        RuleExclude test;
        const char* name;
        const char* path;
        bool excluded;
    };
    // Comparisons respect case, and beginWith works on text rather than path components, so
    // ".../Goo" also covers ".../Google". A tilde is not expanded here either. The regex relation
    // searches anywhere, which is how "apple" hits "pineapple".
    const Case cases[] = {
        {test(C::filename, R::endWith, ".log"), "a.log", "/any/where/a.log", true},
        {test(C::filename, R::endWith, ".log"), "a.logs", "/x/a.logs", false},
        {test(C::path, R::beginWith, "/home/u/Caches/Goo"), "Google", "/home/u/Caches/Google", true},
        {test(C::path, R::beginWith, "/home/u/Caches/Goo"), "Goo", "/home/u/Caches/Goo", true},
        {test(C::path, R::beginWith, "~/Caches"), "Caches", "/home/u/Caches", false},
        {test(C::filename, R::exact, "Cache"), "cache", "/x/cache", false},
        {test(C::filename, R::exact, "Cache"), "Cache", "/x/Cache", true},
        {test(C::filename, R::contains, ""), "anything", "/anything", false},
        {test(C::filename, R::contains, "pyc"), "x.pyc", "/x.pyc", true},
        {test(C::filename, R::regex, "^com\\.apple\\."), "com.apple.Safari", "/c/com.apple.Safari", true},
        {test(C::filename, R::regex, "apple"), "pineapple", "/c/pineapple", true},
        // Canonical equivalence: a composed and a decomposed "é" are equal.
        {test(C::filename, R::exact, "caf\xC3\xA9"), "cafe\xCC\x81", "/x", true},
        {test(C::filename, R::endWith, "\xC3\xA9"), "cafe\xCC\x81", "/x", true},
        // A prefix that ends inside a character is no prefix.
        {test(C::filename, R::beginWith, "cafe"), "cafe\xCC\x81s", "/x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RuleEvaluator::isExcluded(c.name, c.path, {c.test}), c.excluded)
            << c.test.value << " on " << c.name << " / " << c.path;
    }
}

TEST(RuleEvaluatorTest, ListsTryEveryTestInOrder) {
    EXPECT_FALSE(RuleEvaluator::isExcluded("x", "/x", {}));
    // The broken expression counts as no match and does not end the search: "tmp123" is still
    // caught by the second test. A name equal to the broken text is not excluded, so there is no
    // fallback to literal comparison.
    std::vector<RuleExclude> list = {test(C::filename, R::regex, "(broken"), test(C::filename, R::beginWith, "tmp")};
    EXPECT_TRUE(RuleEvaluator::isExcluded("tmp123", "/d/tmp123", list));
    EXPECT_FALSE(RuleEvaluator::isExcluded("(broken", "/d/(broken", list));
}

}  // namespace RuleEvaluatorTest
}  // namespace tessary

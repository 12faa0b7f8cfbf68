/*
 * Exercises Regex from compilation to its queries: compile returns either a usable pattern or an
 * error value, and the compiled object then answers whole-text, substring, capture and collect-all
 * questions. Text is read as UTF-8, so a dot consumes a code point. A query that runs out of time
 * is an error from search, while the other queries turn it into a negative or empty answer. Each
 * test compiles its own patterns, and one compiled pattern may be used from several threads at
 * once.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/Regex.h"

namespace tessary {
namespace RegexTest {

TEST(RegexTest, FullMatchAndFind) {
    struct Row {
        const char* pattern;
        const char* text;
        bool matches;
        bool find;
    };
    // Rows where the two results differ show what separates the queries: "abc" is found inside
    // "xabcx" but does not span it, and the empty pattern is found in "x" yet matches only empty
    // text. Anchors bind find as well, so "^abc" fails on "xabc".
    const Row rows[] = {
        {"abc", "abc", true, true},
        {"abc", "xabcx", false, true},
        {"^abc", "xabc", false, false},
        {"a.c", "a\nc", false, false},
        {"com\\.example\\..*", "com.example.App", true, true},
        {"com\\.example\\..*", "comXexample.App", false, false},
        {"\\p{L}+", "caf\xC3\xA9", true, true},
        {"caf.", "caf\xC3\xA9", true, true},  // one code point, not one byte
        {"[0-9]{3}", "ab12", false, false},
        {"", "", true, true},
        {"", "x", false, true},
    };
    for (const auto& r : rows) {
        auto re = Regex::compile(r.pattern);
        ASSERT_TRUE(re.has_value()) << r.pattern;
        EXPECT_EQ(re->matches(r.text), r.matches) << r.pattern << " ~ " << r.text;
        EXPECT_EQ(re->find(r.text), r.find) << r.pattern << " ~ " << r.text;
    }
}

TEST(RegexTest, OptionsAndCaptures) {
    // The literal is split after \xA9 because a hex escape swallows every hex digit that follows,
    // and the "c" of "cole" is one.
    auto ci = Regex::compile(
        "\xC3\xA9"
        "cole",
        true);  // "école"
    ASSERT_TRUE(ci.has_value());
    EXPECT_TRUE(
        ci->matches("\xC3\x89"
                    "COLE"));  // "ÉCOLE"
    EXPECT_FALSE(Regex::compile("\xC3\xA9"
                                "cole")
                     .value()
                     .matches("\xC3\x89"
                              "COLE"));

    Regex::Options dotAll;
    dotAll.dotMatchesLineSeparators = true;
    EXPECT_TRUE(Regex::compile("a.c", dotAll).value().matches("a\nc"));

    auto re = Regex::compile("(\\w+)@(\\w+)?\\.com").value();
    auto m = re.firstMatch("mail: joe@.com and ann@site.com");
    ASSERT_TRUE(m.has_value());
    // Slot 0 is the whole match, followed by one slot per group. The optional second group takes
    // no part in "joe@.com" but keeps its slot as an empty string, so the size stays 3.
    ASSERT_EQ(m->size(), 3u);
    EXPECT_EQ((*m)[0], "joe@.com");
    EXPECT_EQ((*m)[1], "joe");
    EXPECT_EQ((*m)[2], "");
    EXPECT_FALSE(re.firstMatch("nothing").has_value());
    EXPECT_EQ(Regex::compile("\\d+").value().allMatches("a1b22c333"), (std::vector<std::string>{"1", "22", "333"}));
}

TEST(RegexTest, InvalidPatternIsAnErrorValue) {
    for (const char* bad : {"(", "[a-", "a{2,1}", "*x", "\\"}) {
        auto re = Regex::compile(bad);
        ASSERT_FALSE(re.has_value()) << bad;
        EXPECT_EQ(re.error().code, EINVAL);
        // For a pattern error, path carries the pattern text rather than a file name.
        EXPECT_EQ(re.error().path, bad);
    }
}

TEST(RegexTest, CatastrophicBacktrackingTimesOutInsteadOfHanging) {
    // Without a bound this takes about 2^40 steps.
    const std::string text = std::string(40, 'a') + "!";
    // The closing "!" makes "$" fail after each way of dividing the 40 letters between the inner
    // and outer "+", which forces the backtracking.
    auto bounded = Regex::compile("(a+)+$").value();
    auto found = bounded.search(text);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().code, ETIMEDOUT);
    EXPECT_EQ(found.error().path, "(a+)+$");
    // Every query is bounded; a smaller limit keeps the test short.
    Regex::Options quick;
    quick.timeLimit = 50;
    for (const char* pattern : {"(a+)+$", "^(a|aa)+$"}) {
        SCOPED_TRACE(pattern);
        auto re = Regex::compile(pattern, quick).value();
        EXPECT_EQ(re.search(text).error().code, ETIMEDOUT);
        // These four drop the error, so a caller that must tell a timeout from a real non-match
        // has to use search.
        EXPECT_FALSE(re.find(text));
        EXPECT_FALSE(re.matches(text));
        EXPECT_FALSE(re.firstMatch(text).has_value());
        EXPECT_TRUE(re.allMatches(text).empty());
    }
    // A sound pattern over a long text stays well inside the bound.
    auto linear = Regex::compile("b$").value();
    // Comparing the result with a bool holds only when it contains a value, so a timeout would
    // fail the false case too.
    EXPECT_EQ(linear.search(std::string(200'000, 'a') + "b"), true);
    EXPECT_EQ(linear.search(std::string(200'000, 'a')), false);
}

TEST(RegexTest, EscapedTextMatchesOnlyItself) {
    // The samples include characters that are special only inside a class, quote markers that
    // would end a \Q...\E wrapper early, and a NUL kept by the explicit length of 6.
    const std::string samples[] = {
        "a.b*c+d?e(f)g[h]i{j}k|l^m$n\\o", "-&~#  \t\n/\"'`<>=!:,;%@", "\\E\\Q\\", "caf\xC3\xA9 [x-z]",
        std::string("nul\0in", 6),
    };
    for (const auto& s : samples) {
        auto re = Regex::compile(Regex::escape(s));
        ASSERT_TRUE(re.has_value()) << Regex::escape(s);
        EXPECT_TRUE(re->matches(s)) << s;
        std::string longer = s;
        longer.push_back('x');
        EXPECT_FALSE(re->matches(longer));
        // Literal inside a character class too.
        std::string cls = "[";
        cls.append(Regex::escape(s));
        cls.append("]+");
        auto inClass = Regex::compile(cls);
        ASSERT_TRUE(inClass.has_value()) << s;
        EXPECT_TRUE(inClass->matches(s)) << s;
    }
}

TEST(RegexTest, OneCompiledPatternServesManyThreads) {
    const Regex re = Regex::compile("item-(\\d+)\\.log", true).value();
    std::vector<int> hits(4, 0);
    {
        // Leaving this scope joins the threads, so hits is read only after the writes are done.
        // Each thread increments its own element of a vector that is never resized, hence no lock.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                Regex copy = re;  // copies share the compiled pattern
                for (int i = 0; i < 500; ++i) {
                    std::string name = "ITEM-" + std::to_string(i) + (i % 2 == 0 ? ".log" : ".txt");
                    if (copy.matches(name) && re.find(name)) ++hits[static_cast<std::size_t>(t)];
                }
            });
        }
    }
    // Of 500 names per thread, the even numbers end in ".log" and match, which gives 250.
    for (int h : hits) EXPECT_EQ(h, 250);
}

}  // namespace RegexTest
}  // namespace tessary

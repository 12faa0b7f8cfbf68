/*
 * Checks the text helpers that put ~ in place of home folders, cut a string to a number of
 * characters, and measure it. hideHomeInPath is given one whole path, while hideHomeInText must
 * find where a path ends inside prose, so the two treat spaces differently. The tests call the
 * functions directly on literal strings and share no state.
 */
#include "core/insights/InsightsText.h"

#include <gtest/gtest.h>

namespace tessary {
namespace InsightsTextTest {

using namespace InsightsText;

TEST(InsightsText, HidesTheHomeFolderInPaths) {
    struct Case {
        const char* home;
        const char* path;
        const char* sent;
    };
    // The given home matches by whole folder names: /home/al does not match /home/alice, yet the
    // general rule for a folder under /home still gives ~/x. Both rules can act on one path, so
    // /var/lib/svc/data/home/x becomes ~/data~.
    for (const Case& c : {
             Case{"/Users/alice", "/Users/alice/Library/Caches/big", "~/Library/Caches/big"},
             Case{"/Users/alice", "/Users/bob/Movies", "~/Movies"},
             Case{"/Users/alice", "/Users/Shared/Data", "~/Data"},
             Case{"/Users/alice", "/Library/Caches/x", "/Library/Caches/x"},
             Case{"/home/alice", "/home/alice/.cache/big", "~/.cache/big"},
             Case{"/home/alice", "/home/bob/Videos", "~/Videos"},
             Case{"/home/alice/", "/home/alice", "~"},
             Case{"/home/al", "/home/alice/x", "~/x"},
             Case{"/root", "/root/.cache/pip", "~/.cache/pip"},
             Case{"/root", "/rootfs/data", "/rootfs/data"},
             Case{"/var/lib/svc", "/var/lib/svc/data/home/x", "~/data~"},
             Case{"/home/alice", "/home/John Smith/x", "~/x"},
             Case{"/", "/etc/x", "/etc/x"},
             Case{"", "/Users//x", "/Users//x"},
             Case{"", "/home/", "/home/"},
         }) {
        EXPECT_EQ(hideHomeInPath(c.path, c.home), c.sent) << c.home << " " << c.path;
    }
}

TEST(InsightsText, HidesAccountNamesInFreeText) {
    struct Case {
        const char* home;
        const char* text;
        const char* sent;
    };
    // In prose an account name ends at white space, so "John Smith" leaves " Smith" behind. A full
    // stop ends the given home only when the name does not go on after it: "/srv/alice. Also" is
    // hidden, "/srv/alice.bak" is kept.
    for (const Case& c : {
             Case{"", "/Users/alice/Documents and /Users/bob", "~/Documents and ~"},
             Case{"", "/Users/John Smith/x", "~ Smith/x"},
             Case{"", "see /home/alice\tthen /home/bob/x", "see ~\tthen ~/x"},
             Case{"", "move to /home/ folder", "move to /home/ folder"},
             Case{"", "/home/b\u00e9a\u2003rest", "~\u2003rest"},
             Case{"/srv/alice", "logs in /srv/alice/logs and \"/srv/alice\"", "logs in ~/logs and \"~\""},
             Case{"/srv/alice", "/srv/alice2/x and x/srv/alice", "/srv/alice2/x and x/srv/alice"},
             Case{"/srv/alice", "it is in /srv/alice. Also /srv/alice.bak", "it is in ~. Also /srv/alice.bak"},
             Case{"/home/alice", "no path at all", "no path at all"},
         }) {
        EXPECT_EQ(hideHomeInText(c.text, c.home), c.sent) << c.text;
    }
}

TEST(InsightsText, CutsAtUserPerceivedCharacters) {
    EXPECT_EQ(prefixCharacters("abcdef", 3), "abc");
    EXPECT_EQ(prefixCharacters("ab", 5), "ab");
    // CR and LF together count as one character, so a limit of 2 yields three bytes.
    EXPECT_EQ(prefixCharacters("a\r\nb", 2), "a\r\n");
    // "e" + combining acute, a flag of two regional indicators, a CJK character.
    EXPECT_EQ(prefixCharacters("e\u0301\U0001F1EF\U0001F1F5\u4e2dx", 3), "e\u0301\U0001F1EF\U0001F1F5\u4e2d");
    EXPECT_EQ(prefixCharacters("\u4e2d\u6587", 0), "");
}

TEST(InsightsText, MeasuresUtf16AndBlankness) {
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("\u00e9\u4e2d"), 2u);
    // A code point above U+FFFF takes a surrogate pair, hence 2.
    EXPECT_EQ(utf16Length("\U0001F600"), 2u);
    EXPECT_TRUE(isBlank(""));
    EXPECT_TRUE(isBlank(" \n\t\r\u00a0\u2028\u3000"));
    EXPECT_FALSE(isBlank("  a "));
    // A byte that is not valid UTF-8 counts as content, not as blank.
    EXPECT_FALSE(isBlank("\xff"));
}

}  // namespace InsightsTextTest
}  // namespace tessary

/*
 * Pins how an app's names and bundle identifier become credentials, and which file names those
 * credentials claim. credentials folds its inputs into tokens, a bundle identifier and a vendor
 * word; matches, matchesCrashReport, ownedByInstalledApp and companyMatches then test a name
 * against them. Two further groups work on paths: whether an agent's program lies inside an app,
 * and whether a path is one of the protected ones.
 */
#include "core/apps/UninstallMatcher.h"

#include <gtest/gtest.h>

namespace tessary {
namespace UninstallMatcherTest {

namespace M = UninstallMatcher;

TEST(UninstallMatcher, CredentialsFromNamesAndBundleIdentifier) {
    auto c = M::credentials("Sky Notes", "org.Skyware.Notes", "SkyNotesApp", std::nullopt);
    // The last part of the identifier, the display name and the third argument each give one
    // token, lowercased and without spaces: notes, skynotes, skynotesapp.
    EXPECT_EQ(c.tokens, (std::vector<std::string>{"notes", "skynotes", "skynotesapp"}));
    EXPECT_EQ(c.bundleID, "org.skyware.notes");
    EXPECT_EQ(c.companyToken, "skyware");

    // Short names and short last parts give no token; empty name leaves the
    // bundle-derived values only.
    auto shortOnes = M::credentials("A b", "com.acme.app", std::nullopt, std::nullopt);
    // "A b" folds to ab and the last part is app, two and three letters, both too short. acme,
    // with four, is long enough for a vendor word, while abc further down is not.
    EXPECT_TRUE(shortOnes.tokens.empty());
    EXPECT_EQ(shortOnes.companyToken, "acme");
    auto bundleOnly = M::credentials("", "com.example.Editor", std::nullopt, std::nullopt);
    EXPECT_EQ(bundleOnly.tokens, std::vector<std::string>{"editor"});
    EXPECT_EQ(bundleOnly.bundleID, "com.example.editor");
    EXPECT_EQ(bundleOnly.companyToken, "example");

    EXPECT_FALSE(M::credentials("Tool", "com.example.tool.mac", {}, {}).companyToken);  // four parts
    EXPECT_FALSE(M::credentials("Tool", "example.tool", {}, {}).companyToken);          // two parts
    EXPECT_FALSE(M::credentials("Tool", "com.abc.tool", {}, {}).companyToken);          // middle too short
    // Names outside ASCII fold with Unicode case mapping.
    EXPECT_EQ(M::credentials("ÉTUDE Pro", {}, {}, {}).tokens, std::vector<std::string>{"étudepro"});
}

TEST(UninstallMatcher, NameRules) {
    const auto c = M::credentials("Sky Notes", "org.Skyware.Notes", "SkyNotesApp", std::nullopt);
    const auto none = M::credentials("", std::nullopt, std::nullopt, std::nullopt);
    // The three answers widen from left to right: in these rows a name that matches also passes as
    // a crash report, and one that passes as a crash report is also owned.
    struct Case {
        const char* name;
        bool matches, crash, owned;
    };
    // A crash report may add a stamp after the token. "abcde" has five hexadecimal characters and
    // passes, "abcd" is one short, and "xyz12" is long enough but not hexadecimal. A dot after the
    // token is accepted by all three checks, a space only by the ownership check.
    const std::vector<Case> cases = {
        {"Sky Notes", true, true, true},
        {"SKY NOTES", true, true, true},
        {"Sky Notes Helper", false, false, true},  // longer name beginning with a 4+ token
        {"Sky Notes.Helper", true, true, true},
        {"org.skyware.notes.plist", true, true, true},
        {"org.Skyware.Notes.savedState", true, true, true},
        {"SkyNotes_2024-5-01-101010.ips", false, true, true},
        {"SkyNotes_abcd", false, false, true},
        {"SkyNotes_abcde", false, true, true},
        {"SkyNotes-0123456789abcdef.crash", false, true, true},
        {"SkyNotes_xyz12", false, false, true},
        {"org.skyware", false, false, true},  // dotted prefix of the bundle identifier
        {"org.other", false, false, false},
        {"Skyware", false, false, true},  // the vendor word
        {"Skywarehouse", false, false, false},
        {"Sky Notes\n.x", false, false, true},
        {"Other", false, false, false},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(M::matches(tc.name, c), tc.matches) << tc.name;
        EXPECT_EQ(M::matchesCrashReport(tc.name, c), tc.crash) << tc.name;
        EXPECT_EQ(M::ownedByInstalledApp(tc.name, c), tc.owned) << tc.name;
        // Credentials with nothing in them must claim no name, or an app without usable names
        // would claim every file.
        EXPECT_FALSE(M::matches(tc.name, none)) << tc.name;
        EXPECT_FALSE(M::matchesCrashReport(tc.name, none)) << tc.name;
    }
    // The vendor word must equal the whole folded name: "Sky ware" becomes skyware, while
    // skywareapps merely begins with it.
    EXPECT_TRUE(M::companyMatches("Sky ware", c));
    EXPECT_FALSE(M::companyMatches("skywareapps", c));
    EXPECT_FALSE(M::companyMatches("skyware", M::credentials("Tool", "com.skyware.tool.mac", {}, {})));
}

TEST(UninstallMatcher, EmptyBundleIdentifierMatchesNothing) {
    const auto c = M::credentials("ab", "", std::nullopt, std::nullopt);
    // An empty identifier is kept as absent. As an empty string it would be a prefix of every
    // name, and ".hidden" would look like the identifier followed by a dot.
    EXPECT_FALSE(c.bundleID);
    for (const char* name : {"", ".DS_Store", ".hidden", "x"}) {
        EXPECT_FALSE(M::matches(name, c)) << name;
        EXPECT_FALSE(M::ownedByInstalledApp(name, c)) << name;
    }
}

TEST(UninstallMatcher, AgentProgramLinks) {
    const std::string app = "/Applications/Sky Notes.app";
    EXPECT_TRUE(M::agentProgramLinksToApp({app}, app, {}));
    // It is enough that one argument lies in the app, and a trailing slash on the app's path makes
    // no difference.
    EXPECT_TRUE(M::agentProgramLinksToApp({"/x", app + "/Contents/MacOS/helper"}, app + "/", {}));
    // Dot segments are resolved before comparing; this path comes down to /Applications/Sky
    // Notes.app/Contents/a.
    EXPECT_TRUE(M::agentProgramLinksToApp({"/Applications/./Sky Notes.app/../Sky Notes.app/Contents/a"}, app, {}));
    // The prefix must end at a path separator, otherwise a neighbour whose name merely starts the
    // same would count.
    EXPECT_FALSE(M::agentProgramLinksToApp({app + "x"}, app, {}));
    EXPECT_FALSE(M::agentProgramLinksToApp({}, app, {}));
    // The third argument lists further folders that count as the app's own, here its support
    // folder.
    EXPECT_TRUE(M::agentProgramLinksToApp({"/Users/u/Library/Application Support/Sky/agent"}, app,
                                          {"/Users/u/Library/Application Support/Sky"}));
}

TEST(UninstallMatcher, ThirtyFourProtectedPaths) {
    const std::string home = "/Users/u";
    const auto all = M::protectedPaths(home);
    ASSERT_EQ(all.size(), 34u);
    for (const auto& p : all) EXPECT_TRUE(M::isProtected(p, home)) << p;
    EXPECT_TRUE(M::isProtected("/Applications/", home));
    EXPECT_TRUE(M::isProtected(home + "/Library/Caches", home));
    EXPECT_TRUE(M::isProtected(home + "/Library/./Caches/", home));
    // Resolves to Caches itself, so a detour through a child does not get round the protection.
    EXPECT_TRUE(M::isProtected(home + "/Library/Caches/x/..", home));
    EXPECT_FALSE(M::isProtected("/Library/Application Support", home));
    // Protection covers the listed folder, not what is in it; otherwise no app's cache could be
    // removed. Case counts as well, as the last line shows.
    EXPECT_FALSE(M::isProtected(home + "/Library/Caches/com.example.app", home));
    EXPECT_FALSE(M::isProtected("/applications", home));
}

}  // namespace UninstallMatcherTest
}  // namespace tessary

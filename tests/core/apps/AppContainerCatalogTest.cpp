/*
 * Checks how app container names are tied to the apps that own them, with made-up data and no disk
 * access. Rules are gathered from four sources, each naming an app's identifiers, its names and
 * the containers it may leave behind. Candidates are then the container names that some rule
 * covers and whose app is not installed. Both steps rest on the identifier and pattern checks of
 * the first test, which decide what a rule may match.
 */
#include "core/apps/AppContainerCatalog.h"

#include <gtest/gtest.h>

namespace tessary {
namespace AppContainerCatalogTest {

namespace C = AppContainerCatalog;
using V = std::vector<std::string>;

// An entry without an identifier is possible, so the id is optional.
AppInventoryEntry app(std::optional<std::string> id, std::string name) {
    AppInventoryEntry e;
    e.bundleID = std::move(id);
    e.appName = std::move(name);
    return e;
}

AppContainerRule rule(std::string id, V bundles, V names, V containers, bool readOnly = false) {
    return AppContainerRule{.id = std::move(id),
                            .bundleIDs = std::move(bundles),
                            .appNames = std::move(names),
                            .containerIDs = std::move(containers),
                            .readOnly = readOnly};
}

TEST(AppContainerCatalog, IdentifiersAndPatterns) {
    struct IdCase {
        const char* s;
        bool ok;
    };
    // An identifier needs at least three parts of letters, digits or hyphens. Apple's own are
    // refused in either case and also in the middle of a name, as are group containers. The whole
    // text has to fit, so even a trailing line break is refused.
    for (const auto& c : std::vector<IdCase>{{"com.example.app", true},
                                             {"COM.Example-1.App", true},
                                             {"com.apple.Safari", false},
                                             {"Com.Apple.Safari", false},
                                             {"group.com.example.shared", false},
                                             {"org.example.com.apple.tool", false},
                                             {"com.example", false},
                                             {"com.ex_ample.app", false},
                                             {"com..app", false},
                                             {"com.example.app.", false},
                                             {"com.example.app\n", false},
                                             {"", false}}) {
        EXPECT_EQ(C::isAppIdentifier(c.s), c.ok) << c.s;
    }
    EXPECT_EQ(C::patternBase("com.example.app.*"), "com.example.app");
    EXPECT_EQ(C::patternBase("com.example.app*"), "com.example.app");
    // What is left after the star must itself be an identifier. Here that is com.example, with
    // only two parts, so a pattern this broad is refused.
    EXPECT_FALSE(C::patternBase("com.example*"));
    EXPECT_FALSE(C::patternBase("com.example.app."));

    struct MatchCase {
        const char* id;
        const char* pattern;
        bool ok;
    };
    // A star covers the base itself and names that go on with a dot, so app.widget matches and
    // apple does not. Without a star only the whole name matches, ignoring case. A refused pattern
    // matches nothing.
    for (const auto& c : std::vector<MatchCase>{{"com.example.app", "com.example.app.*", true},
                                                {"com.example.app.widget", "com.example.app.*", true},
                                                {"com.example.apple", "com.example.app.*", false},
                                                {"COM.EXAMPLE.APP", "com.example.app", true},
                                                {"com.example.app.widget", "com.example.app", false},
                                                {"com.example.app", "com.example*", false},
                                                {"com.example.app", "com.example.app.", false}}) {
        EXPECT_EQ(C::matches(c.id, c.pattern), c.ok) << c.id << " ~ " << c.pattern;
    }
}

TEST(AppContainerCatalog, RulesFromFourSources) {
    // Of the first cask's four paths, two become containers: com.example.other does not belong to
    // the cask's app, and the preference file is no container. The second cask names no container
    // and so yields no rule.
    const std::vector<CaskZapEntry> casks = {
        CaskZapEntry::withPaths("example", {"Example"}, {"com.example.app"},
                                {"~/Library/Containers/com.example.app", "~/Library/Containers/com.example.app.*",
                                 "~/Library/Containers/com.example.other", "~/Library/Preferences/x.plist"}),
        CaskZapEntry::withPaths("none", {"None"}, {"com.none.app"}, {"~/Library/Caches/com.none.app"}),
    };
    const std::vector<AppContainerRule> supplements = {rule("pack-1", {"org.pack.app"}, {"Pack"}, {"org.pack.app"})};
    AppInventoryEntry prev = app("com.prev.App", "Prev");
    prev.executable = "prevexec";
    prev.extensionBundleIDs = V{"com.prev.App.ext"};
    // Only the first entry leads to a rule; the one without an identifier and the Apple app are
    // passed over.
    const std::vector<AppInventoryEntry> previous = {prev, app(std::nullopt, "NoID"), app("com.apple.Notes", "Notes")};
    std::vector<IMAppRule> im(2);
    im[0].app = "chat";
    im[0].bundleIds = V{"com.chat.app"};
    im[1].app = "empty";

    const auto rules = C::rules(casks, supplements, previous, im);
    // One rule from the casks, one supplement, one from earlier apps and two from the chat list,
    // in the order of the arguments.
    ASSERT_EQ(rules.size(), 5u);
    EXPECT_EQ(rules[0], rule("cask-example", {"com.example.app"}, {"example", "Example"},
                             {"com.example.app", "com.example.app.*"}));
    EXPECT_EQ(rules[1], supplements[0]);
    // The rule id is in lower case while the bundle identifier keeps its spelling. The executable
    // counts as a further name, and extensions add their own containers.
    EXPECT_EQ(rules[2], rule("history-com.prev.app", {"com.prev.App"}, {"Prev", "prevexec"},
                             {"com.prev.App", "com.prev.App.ext"}));
    // Chat rules are read-only and use the bundle identifiers as container names too.
    EXPECT_EQ(rules[3], rule("im-chat", {"com.chat.app"}, {}, {"com.chat.app"}, true));
    // An entry without identifiers still gives a rule, but one that names no container.
    EXPECT_EQ(rules[4], rule("im-empty", {}, {}, {}, true));
}

TEST(AppContainerCatalog, CandidatesAndAliases) {
    // Rules a and b overlap on purpose: the star in a also covers the helper container that b
    // names. The last rule has an app but no container, so it can never make a candidate.
    const std::vector<AppContainerRule> rules = {
        rule("a", {"com.example.app"}, {"Example"}, {"com.example.app.*"}),
        rule("b", {"com.vendor.suite"}, {"Suite"}, {"com.example.app.helper"}, true),
        rule("c", {"com.renamed.new"}, {"Renamed"}, {"com.renamed.old"}),
        rule("empty", {"com.empty.app"}, {"Empty"}, {}),
    };
    EXPECT_TRUE(C::installedAliasIDs({}, rules).empty());

    // Nothing installed: each matched name is a candidate, once.
    const V names = {"com.example.app.helper", "com.example.app",   "com.example.app", "com.renamed.old",
                     "com.empty.app",          "group.com.example", "com.unknown.app"};
    const auto all = C::candidates(names, {}, rules);
    // Of the seven names, the repeated one counts once, and three drop out: com.empty.app has no
    // container in its rule, the group name is no app identifier, and com.unknown.app matches no
    // rule.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (C::Candidate{"com.example.app", false, {"com.example.app"}, {"Example"}}));
    // Both matching rules are merged: identifiers and names are joined, and one read-only rule is
    // enough to make the candidate read-only. The helper stands first in the input but second
    // here, so the result does not follow input order.
    EXPECT_EQ(
        all[1],
        (C::Candidate{"com.example.app.helper", true, {"com.example.app", "com.vendor.suite"}, {"Example", "Suite"}}));
    EXPECT_EQ(all[2].identifier, "com.renamed.old");

    // The app is installed: its containers and its extensions' are not offered.
    const auto installed = C::candidates(names, {app("com.example.app", "Example")}, rules);
    // Rule b's app is not installed, yet the helper is held back as well, because it belongs to
    // the installed com.example.app.
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].identifier, "com.renamed.old");

    // Installed again under another identifier but the same name: the rule
    // belongs to an installed app, so its container is not a candidate.
    const std::vector<AppInventoryEntry> sameName = {app("com.renamed.other", "Re named")};
    // "Re named" still meets the rule's "Renamed", so a space does not matter when names are
    // compared. The result is the identifier from the rule, not that of the installed app.
    EXPECT_EQ(C::installedAliasIDs(sameName, rules), V{"com.renamed.new"});
    const auto afterReinstall = C::candidates(names, sameName, rules);
    // Looks only for the absence of this one container; candidates from the other rules may
    // remain.
    EXPECT_TRUE(std::none_of(afterReinstall.begin(), afterReinstall.end(),
                             [](const auto& c) { return c.identifier == "com.renamed.old"; }));
}

}  // namespace AppContainerCatalogTest
}  // namespace tessary

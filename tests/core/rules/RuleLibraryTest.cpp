/*
 * Checks how scan groups become the question cards shown to the user. RuleLibrary::metas is the
 * table that fixes the order of the cards, and RuleLibrary::questions fills cards from the groups
 * it is given, splitting the system cache and mail groups over several cards. Most tests compare
 * the key prefixes of the cards, which also lead to their texts. The last test loads the real
 * string tables and checks that those texts exist.
 */
#include "core/rules/RuleLibrary.h"

#include <gtest/gtest.h>

#include "core/i18n/StringTables.h"
#include "core/support/Environment.h"
#include "platform/Paths.h"

namespace tessary {
namespace RuleLibraryTest {

// The name is taken from the path, as the tests here tell items apart by path and section.
ScanItem item(const std::string& path, const std::optional<std::string>& section = std::nullopt) {
    ScanItem i;
    i.url = FileUrl::directory(path);
    i.name = Paths::lastComponent(path);
    i.section = section;
    return i;
}

// Reduces cards to their key prefixes, so one comparison checks both which cards were made and
// their order.
std::vector<std::string> prefixes(const std::vector<DecisionQuestion>& cards) {
    std::vector<std::string> out;
    for (const auto& c : cards) out.push_back(c.localizationKeyPrefix);
    return out;
}

TEST(RuleLibraryTest, TableHasEighteenRowsInCardOrder) {
    const auto& metas = RuleLibrary::metas();
    ASSERT_EQ(metas.size(), 18u);
    EXPECT_EQ(metas.front().keyPrefix, "devCache");
    EXPECT_EQ(metas[12].keyPrefix, "mailDownloads");
    EXPECT_EQ(metas.back().kind, GroupKind::unknownLarge);
    // Cards come from groups, not from the table: without groups there are none, whatever rows the
    // table has.
    EXPECT_TRUE(RuleLibrary::questions({}).empty());
}

TEST(RuleLibraryTest, SystemCacheSplit) {
    auto cards = RuleLibrary::questions(
        {ScanGroup{GroupKind::systemCache, {item("/Users/u/Library/Developer/Xcode/iOS DeviceSupport/17.2")}}});
    // The path alone moves this item to the device card. Nothing remains for the general card, so
    // that one is left out rather than shown empty.
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].localizationKeyPrefix, "xcodeDevice");
    EXPECT_TRUE(cards[0].recoverableIsWarning);
    // A split card keeps the kind of the group it came from, so the kind does not tell the split
    // cards apart; the key prefix does.
    EXPECT_EQ(cards[0].kind, GroupKind::systemCache);

    cards = RuleLibrary::questions({ScanGroup{
        GroupKind::systemCache,
        {item("/tmp/a", "Xcode"), item("/tmp/b", "xcode"), item("/Users/u/Library/Caches/com.apple.dt.Xcode")}}});
    // The section decides here, and its case counts: "Xcode" goes to the first card while "xcode"
    // stays in the general one. The third item has no section, and the name in its path does not
    // move it.
    EXPECT_EQ(prefixes(cards), (std::vector<std::string>{"xcodeCache", "systemCache"}));
    EXPECT_EQ(cards[0].items.size(), 2u);
    EXPECT_EQ(cards[1].items[0].url.path, "/tmp/b");
    EXPECT_EQ(cards[1].icon, "cylinder.split.1x2");
    EXPECT_EQ(cards[1].iconColor, ThemeColor::blue);
}

TEST(RuleLibraryTest, MailCardsSplitByDownloads) {
    auto cards = RuleLibrary::questions(
        {ScanGroup{GroupKind::mailAttachments,
                   {item("/Users/u/Library/Containers/com.apple.mail/Data/Library/Mail Downloads/x.pdf"),
                    item("/Users/u/Library/Mail/V10/a")}}});
    // The "Mail Downloads" folder in the path picks the second card. The cards come in table
    // order, although the download is listed first in the group.
    EXPECT_EQ(prefixes(cards), (std::vector<std::string>{"mailAttachments", "mailDownloads"}));
    EXPECT_EQ(cards[0].items.size(), 1u);
    EXPECT_EQ(cards[1].items.size(), 1u);
    EXPECT_FALSE(cards[1].recoverableIsWarning);

    cards = RuleLibrary::questions({ScanGroup{GroupKind::mailAttachments, {item("/x/Mail Downloads/y")}}});
    // With no other attachments the first card is dropped.
    EXPECT_EQ(prefixes(cards), (std::vector<std::string>{"mailDownloads"}));
}

TEST(RuleLibraryTest, OrderFollowsTheTableAndFirstGroupWins) {
    auto cards = RuleLibrary::questions({
        ScanGroup{GroupKind::trash, {item("/t")}},
        ScanGroup{GroupKind::deepAnalysis, {item("/d")}},
        ScanGroup{GroupKind::devCache, {item("/first")}},
        ScanGroup{GroupKind::devCache, {item("/second"), item("/third")}},
        ScanGroup{GroupKind::browserCache, {}},
    });
    // Trash is given first but comes out last, as the table sets the order. The deep analysis
    // group and the empty browser group make no card.
    EXPECT_EQ(prefixes(cards), (std::vector<std::string>{"devCache", "trash"}));
    // A second group of the same kind is ignored, not merged, so "/second" and "/third" appear
    // nowhere.
    ASSERT_EQ(cards[0].items.size(), 1u);
    EXPECT_EQ(cards[0].items[0].url.path, "/first");
    // Ids are made anew on each call, even for the same kind and path, so an id cannot be used to
    // find a card again after questions has run a second time.
    EXPECT_NE(cards[0].id, RuleLibrary::questions({ScanGroup{GroupKind::devCache, {item("/first")}}})[0].id);
}

// A card whose text is missing shows its raw key; every card the table, the
// system-cache split or the AI report makes reads all of its texts.
TEST(RuleLibraryTest, EveryCardHasItsTexts) {
    const auto tables = StringTables::load(Environment::fromMachine().resources);
    const StringTable* english = tables.table("en");
    ASSERT_NE(english, nullptr);
    // This local list hides the prefixes function above. The four names written here come on top
    // of the 18 table rows, which makes 22 prefixes with six texts each, or 132 lookups.
    std::vector<std::string> prefixes = {"systemCache", "xcodeCache", "xcodeDevice", "deepAnalysis"};
    for (const auto& meta : RuleLibrary::metas()) prefixes.emplace_back(meta.keyPrefix);
    for (const auto& prefix : prefixes) {
        for (const char* suffix : {".title", ".plan", ".explanation", ".scope", ".recoverable", ".tip"}) {
            // The key is put together as in "q.systemCache.title". EXPECT lets one run report all
            // missing texts at once.
            EXPECT_TRUE(english->contains("q." + prefix + suffix)) << prefix << suffix;
        }
    }
}

}  // namespace RuleLibraryTest
}  // namespace tessary

/*
 * Checks the JSON update feed from text to chosen item: parsing, version comparison, the pick of
 * the newest item, and the cleaning of version strings for events. Parse failures are also passed
 * through the failure stage sorting, which must place them at the xml stage although the feed is
 * JSON.
 */
#include "core/update/UpdateFeed.h"

#include <gtest/gtest.h>

#include "core/update/UpdateFailureStage.h"

namespace tessary {
namespace UpdateFeedTest {

TEST(UpdateFeed, ReadsItemsStrictly) {
    const auto items = UpdateFeed::parse(R"({"items": [
        {"version": "3.1.0", "displayVersion": "3.1", "url": "https://example.com/a.tar.gz", "length": 10,
         "signature": "c2ln", "notes": "ignored"},
        {"version": "3.0", "url": "https://example.com/b.tar.gz", "length": 1}]})");
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].shownVersion(), "3.1");
    EXPECT_EQ((*items)[0].signature, "c2ln");
    // This item has no displayVersion, so the shown version falls back to version.
    EXPECT_EQ((*items)[1].shownVersion(), "3.0");
    EXPECT_FALSE((*items)[1].signature.has_value());

    // A missing version or length, a version with a space or an empty part, a length of 0 or 1e12,
    // and a url that is not a string each give an error, not an empty list.
    for (const char* bad : {
             "<?xml version=\"1.0\"?><rss><channel><item/></channel></rss>",
             "",
             "{}",
             R"({"items": {}})",
             R"({"items": [{"url": "https://e.com/a", "length": 1}]})",
             R"({"items": [{"version": "3.1", "url": "https://e.com/a"}]})",
             R"({"items": [{"version": "3.1 beta", "url": "https://e.com/a", "length": 1}]})",
             R"({"items": [{"version": "3..1", "url": "https://e.com/a", "length": 1}]})",
             R"({"items": [{"version": "3.1", "url": "https://e.com/a", "length": 0}]})",
             R"({"items": [{"version": "3.1", "url": "https://e.com/a", "length": 1e12}]})",
             R"({"items": [{"version": "3.1", "url": 5, "length": 1}]})",
         }) {
        const auto parsed = UpdateFeed::parse(bad);
        ASSERT_FALSE(parsed.has_value()) << bad;
        EXPECT_EQ(UpdateFailures::failureStage(parsed.error()), UpdateFailureStage::xml) << bad;
    }
}

TEST(UpdateFeed, ComparesVersionsNumberByNumber) {
    // Compared as text, 3.9 would sort after 3.10; as numbers, 9 is less than 10. A missing
    // trailing part counts as 0.
    EXPECT_LT(UpdateFeed::compareVersions("3.9", "3.10"), 0);
    EXPECT_GT(UpdateFeed::compareVersions("10.0", "9.99.99"), 0);
    EXPECT_EQ(UpdateFeed::compareVersions("3.1", "3.1.0"), 0);
    EXPECT_LT(UpdateFeed::compareVersions("3.1", "3.1.1"), 0);

    const auto item = [](std::string v) { return UpdateItem{std::move(v), std::nullopt, "https://e.com/x", 1, {}}; };
    const std::vector<UpdateItem> items = {item("3.2"), item("3.10"), item("2.0"), item("3.9.9")};
    // The newest item sits in the middle of the list, so taking the first or last would fail.
    EXPECT_EQ(UpdateFeed::newestAfter(items, "3.1")->version, "3.10");
    EXPECT_FALSE(UpdateFeed::newestAfter(items, "3.10.0").has_value());
    EXPECT_FALSE(UpdateFeed::newestAfter({}, "1.0").has_value());
}

TEST(UpdateFeed, EventVersionKeepsOnlyVersionCharacters) {
    EXPECT_EQ(UpdateFeed::eventVersion("3.1.2-beta+7"), "3.1.2-beta+7");
    // Spaces, slashes and angle brackets are dropped while letters stay.
    EXPECT_EQ(UpdateFeed::eventVersion("3.1 /home/ann <script>"), "3.1homeannscript");
    EXPECT_EQ(UpdateFeed::eventVersion(std::string(100, '9')), std::string(32, '9'));
    // Nothing is left after filtering, so the placeholder is returned.
    EXPECT_EQ(UpdateFeed::eventVersion("  "), "unknown");
}

}  // namespace UpdateFeedTest
}  // namespace tessary

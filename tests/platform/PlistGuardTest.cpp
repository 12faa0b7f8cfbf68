/*
 * Feeds property lists to a guard that decides whether data may be parsed at all. Crafted lists
 * must be turned down by both the check and the parse within a memory bound, while ordinary XML
 * and binary lists must give a tree. The accepted and refused depths together bracket the nesting
 * limit.
 */
#include "platform/PlistGuard.h"

#include <gtest/gtest.h>

#include "support/BoundedRun.h"
#include "support/HostilePlist.h"

namespace tessary {
namespace PlistGuardTest {

namespace Hostile = test::HostilePlist;

TEST(PlistGuard, HostileListsAreRefusedQuicklyAndInLittleMemory) {
    struct Case {
        const char* what;
        std::string data;
    };
    // In the cycle, object 0 refers to object 1 and object 1 back to object 0, so following
    // references would never end. The next list holds one object, yet refers to index 7.
    const Case cases[] = {
        {"200,000 nested XML arrays", Hostile::deepXml(200'000)},
        {"a chain of 100,000 binary arrays", Hostile::binaryChain(100'000)},
        {"shared references expanding past 3 GB", Hostile::sharedReferences()},
        {"a reference cycle", Hostile::binary({Hostile::array({1}, 1), Hostile::array({0}, 1)}, 1)},
        {"a reference past the last object", Hostile::binary({Hostile::array({7}, 1)}, 1)},
        {"a truncated trailer", Hostile::binaryChain(3).substr(0, 40)},
        {"an unterminated XML comment", "<?xml version=\"1.0\"?><plist><!-- <dict>"},
    };
    for (const auto& c : cases) {
        const auto outcome = test::boundedRun([&] {
            // The result tells which step failed: 1 if the check let the data through, 2 if only
            // the parse did, 0 if both refused.
            if (PlistGuard::acceptable(c.data)) return 1;
            return PlistGuard::parse(c.data) ? 2 : 0;
        });
        EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << c.what << ": " << outcome.peakGrowthBytes;
        EXPECT_EQ(outcome.result, 0) << c.what;
    }
}

TEST(PlistGuard, OrdinaryListsParseInBothFormats) {
    // The XML comment holds a tag-like word and a string holds an escaped bracket; neither may
    // upset the nesting count.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict><!-- a <comment> -->"
        "<key>CFBundleIdentifier</key><string>com.acme.tool</string>"
        "<key>Tags</key><array><string>a&gt;b</string><array/><dict><key>x</key><true/></dict></array>"
        "</dict></plist>\n";
    auto parsed = PlistGuard::parse(xml);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(plist_get_node_type(parsed.get()), PLIST_DICT);

    // Nested as deep as allowed, and shared a few times: both fine.
    EXPECT_TRUE(PlistGuard::acceptable(Hostile::deepXml(100)));
    EXPECT_TRUE(PlistGuard::acceptable(Hostile::binaryChain(100)));
    EXPECT_TRUE(PlistGuard::acceptable(Hostile::sharedReferences(3, 14)));
    auto chain = PlistGuard::parse(Hostile::binaryChain(100));
    ASSERT_TRUE(chain);
    EXPECT_EQ(plist_get_node_type(chain.get()), PLIST_ARRAY);
    // Depth 100 passes and 200 does not, in either format.
    EXPECT_FALSE(PlistGuard::acceptable(Hostile::binaryChain(200)));
    EXPECT_FALSE(PlistGuard::acceptable(Hostile::deepXml(200)));
}

}  // namespace PlistGuardTest
}  // namespace tessary

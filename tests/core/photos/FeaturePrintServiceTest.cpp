/*
 * Checks feature prints from three sides: that distances separate altered copies from other
 * scenes, that the text form restores a print exactly and refuses damaged input, and that the
 * Base64 codec beneath such text is strict.
 */
#include "core/photos/FeaturePrintService.h"

#include <gtest/gtest.h>

#include "PhotoFixtures.h"
#include "platform/Base64.h"

namespace tessary {
namespace FeaturePrintServiceTest {

// The image must yield a print; an empty one gives none, as the first test checks.
FeaturePrint printOf(const Image& i) { return *FeaturePrintService::featurePrint(i); }

TEST(FeaturePrintService, NearDuplicatesFallBelowAndDistinctScenesAboveTheThreshold) {
    constexpr float kThreshold = 0.35f;
    const Image base = test::makeScene(21);
    const Image variants[] = {test::shifted(base, 0.02, -0.02), test::brightened(base, 1.1),
                              test::recompressed(base, 60), test::cropped(base, 0.03, 5)};
    for (const auto& v : variants) EXPECT_LT(*FeaturePrintService::distance(printOf(base), printOf(v)), kThreshold);
    for (std::uint32_t other : {22u, 23u, 24u})
        EXPECT_GT(*FeaturePrintService::distance(printOf(base), printOf(test::makeScene(other))), kThreshold);
    EXPECT_EQ(*FeaturePrintService::distance(printOf(base), printOf(base)), 0.0f);
    EXPECT_FALSE(FeaturePrintService::featurePrint(Image{}));
}

TEST(FeaturePrintService, TheTextFormRoundTripsAndRejectsDamageAndOtherVersions) {
    const FeaturePrint p = printOf(test::makeScene(25));
    auto text = encodeFeaturePrint(p);
    ASSERT_TRUE(text);
    EXPECT_EQ(decodeFeaturePrint(*text), p);

    EXPECT_FALSE(decodeFeaturePrint("not base64!"));
    EXPECT_FALSE(decodeFeaturePrint(Base64::encode("TFPR but not a print")));
    // Dropping two whole groups of four characters leaves well-formed Base64, so it is the
    // shortened print that must be refused.
    EXPECT_FALSE(decodeFeaturePrint(text->substr(0, text->size() - 8)));

    // One version above the current one. Encoding still succeeds; decoding and comparing are what
    // refuse it.
    FeaturePrint older = p;
    older.version = FeaturePrintService::kVersion + 1;
    auto otherText = encodeFeaturePrint(older);
    ASSERT_TRUE(otherText);
    EXPECT_FALSE(decodeFeaturePrint(*otherText));
    EXPECT_FALSE(FeaturePrintService::distance(p, older));
}

TEST(Base64, EncodesAndDecodesStrictly) {
    const struct {
        std::string plain, text;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::encode(c.plain), c.text);
        EXPECT_EQ(Base64::decode(c.text), c.plain);
    }
    // "Zh==" differs from "Zg==" only in bits that the padding discards, so a lenient decoder
    // would return "f" for both. The others have wrong padding, a line break or a space.
    for (const char* bad : {"Zg=", "Zg=a", "Z===", "Zh==", "Zm9v\n", "Zm 9"}) EXPECT_FALSE(Base64::decode(bad)) << bad;
}

}  // namespace FeaturePrintServiceTest
}  // namespace tessary

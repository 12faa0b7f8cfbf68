/*
 * Pins down the exact text of a candidate's cache key, the order that decides which of two
 * candidates is kept, and the comparison of identifiers behind its last step. The candidates come
 * from a shared fixture builder, and each test then changes only the fields it is about, so a
 * failure points at one rule. No video file is opened here.
 */
#include "core/fingerprint/VideoDupCandidate.h"

#include <gtest/gtest.h>

#include "FingerprintFixtures.h"

namespace tessary {
namespace VideoDupCandidateTest {

using test::candidateOf;
using test::referenceDate;

TEST(VideoDupCandidate, CacheKeyIsTheGoldenText) {
    VideoDupCandidate c = candidateOf("A1", 12.0);
    c.byteSize = 1'048'576;
    // A missing modification date means no key at all, even with the size and duration filled in.
    EXPECT_EQ(c.cacheKey(), std::nullopt);
    c.modificationDate = referenceDate(3600.25);
    // The parts are identifier, modification date in seconds, byte size, duration and dimensions,
    // in that order. Whole seconds keep their ".0", so any change in number formatting changes the
    // key.
    EXPECT_EQ(c.cacheKey(), "A1|3600.25|1048576|12.0|1920x1080");
    c.duration = 12.5;
    c.modificationDate = referenceDate(788918400.0);
    EXPECT_EQ(c.cacheKey(), "A1|788918400.0|1048576|12.5|1920x1080");
}

TEST(VideoDupCandidate, DoublesAreWrittenInTheirShortestExactForm) {
    const std::pair<double, std::string> cases[] = {
        {12.0, "12.0"},
        {12.5, "12.5"},
        {0.0, "0.0"},
        {100000000.0, "100000000.0"},
        {0.1, "0.1"},
        {-3.25, "-3.25"},
        {1.0 / 3, "0.3333333333333333"},
        {819072000.123456, "819072000.123456"},
        {1e20, "1e+20"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(shortestDecimal(value), text) << text;
        // Reading the text back must give exactly the same double, which is why 1/3 needs sixteen
        // digits.
        EXPECT_EQ(std::stod(shortestDecimal(value)), value) << text;
    }
}

TEST(VideoDupCandidate, KeeperOrderDecidesStepByStep) {
    const auto plain = candidateOf("b", 10);
    // Small picture and late identifier: only the favourite flag can make this one win.
    auto favourite = candidateOf("z", 10, 640, 360);
    favourite.isFavorite = true;
    auto bigger = candidateOf("z", 10, 3840, 2160);
    auto heavier = candidateOf("z", 10);
    heavier.byteSize = 2'000'000;
    auto dated = candidateOf("z", 10);
    dated.creationDate = referenceDate(5);
    auto earlier = dated;
    earlier.creationDate = referenceDate(4);
    const auto smallerId = candidateOf("a", 10);

    struct Case {
        const VideoDupCandidate& preferred;
        const VideoDupCandidate& other;
        const char* why;
    } cases[] = {
        {favourite, bigger, "a favourite beats a 4K video"},
        {bigger, plain, "more pixels"},
        {heavier, plain, "larger file"},
        {dated, plain, "a creation date beats none"},
        {earlier, dated, "the earlier date"},
        {smallerId, plain, "the identifier that sorts first"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(VideoDupCandidate::prefers(c.preferred, c.other)) << c.why;
        // The swapped call catches an order in which both sides win.
        EXPECT_FALSE(VideoDupCandidate::prefers(c.other, c.preferred)) << c.why;
    }
    // A strict order, as sorting needs, never puts a candidate before itself.
    EXPECT_FALSE(VideoDupCandidate::prefers(plain, plain));
}

TEST(VideoDupCandidate, IdentifiersCompareAfterCanonicalComposition) {
    // "é" composed (U+00E9) and decomposed (e + U+0301) are the same text.
    const std::string composed = "caf\xC3\xA9";
    const std::string decomposed = "cafe\xCC\x81";
    EXPECT_FALSE(VideoDupCandidate::identifierLess(composed, decomposed));
    EXPECT_FALSE(VideoDupCandidate::identifierLess(decomposed, composed));
    EXPECT_TRUE(VideoDupCandidate::identifierLess("cafe", decomposed));
    // Upper case sorts before lower case, so the comparison is not alphabetical regardless of
    // case.
    EXPECT_TRUE(VideoDupCandidate::identifierLess("B", "a"));
}

}  // namespace VideoDupCandidateTest
}  // namespace tessary

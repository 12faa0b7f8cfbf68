#include "platform/image/HeifItems.h"

#include <gtest/gtest.h>

#include "CraftedPictures.h"
#include "PhotoFixtures.h"

namespace tessary {
namespace HeifItemsTest {

// A grid counts each of its tiles once, however often its cells name it,
// plus its own eight-byte description; padding counts nothing.
TEST(HeifItems, AGridCountsEachTileOnce) {
    const auto a = test::hevcPicture(test::makeScene(1, 64, 64));
    const auto b = test::hevcPicture(test::makeScene(2, 64, 64));
    struct Case {
        std::vector<int> cells;
        std::size_t padding;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {{0, 1, 0, 1}, 0, a.data.size() + b.data.size() + 8},
        {{0, 0, 0, 0}, 0, a.data.size() + 8},
        {std::vector<int>(16, 1), 100'000, b.data.size() + 8},
    };
    for (const Case& c : cases) {
        const int side = c.cells.size() == 16 ? 4 : 2;
        const std::string file = test::heifGrid({a, b}, side, side, c.cells, c.padding);
        const auto grid = HeifItems::coded(file, 3);
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->bytes, c.bytes) << c.cells.size();
        // Each tile's frame, as its configuration declares it.
        EXPECT_EQ(grid->largestFrame, 64u * 64u);
        // A tile alone is its own data.
        EXPECT_EQ(HeifItems::coded(file, 1)->bytes, a.data.size());
        EXPECT_FALSE(HeifItems::coded(file, 9));
    }
}

TEST(HeifItems, DamagedBoxesGiveNothingOrWhatTheFileHolds) {
    const std::string file = test::expandingHeifGrid();
    for (std::size_t n = 0; n < file.size(); n += 3) {
        // Cut anywhere: no crash, and never more than the file holds.
        const auto coded = HeifItems::coded(file.substr(0, n), 2);
        if (coded) {
            EXPECT_LE(coded->bytes, n);
        }
    }
    EXPECT_FALSE(HeifItems::coded("", 1));
    EXPECT_FALSE(HeifItems::coded(std::string(64, '\xff'), 1));
}

}  // namespace HeifItemsTest
}  // namespace tessary

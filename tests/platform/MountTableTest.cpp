/*
 * Checks that mount table text becomes pairs of root and mount point, in line order, with octal
 * escapes decoded and malformed lines dropped.
 */
#include "platform/MountTable.h"

#include <gtest/gtest.h>

namespace tessary {
namespace MountTableTest {

TEST(MountTable, MountPointsAndRootsAreReadWithTheirEscapesDecoded) {
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:35 / /media/My\\040Disk rw - vfat /dev/sdb1 rw\n"
        "41 22 8:1 /home/u/src /srv/back\\134slash rw - ext4 /dev/sda1 rw\n"
        "broken line\n";
    // In the second line \040 is octal for a space, in the third \134 for a backslash.
    const std::vector<MountTable::Mount> expected = {
        {"/", "/"},
        {"/", "/media/My Disk"},
        {"/home/u/src", "/srv/back\\slash"},
    };
    EXPECT_EQ(MountTable::parse(text), expected);
    EXPECT_FALSE(MountTable::current().empty());
}

}  // namespace MountTableTest
}  // namespace tessary

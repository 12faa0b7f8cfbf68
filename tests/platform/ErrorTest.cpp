/*
 * Checks the text of Error::describe with a path and errno, and with a bare message alone.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "platform/Error.h"

namespace tessary {

TEST(ErrorTest, DescribeNamesPathAndErrno) {
    auto e = Error::fromErrno(ENOENT, "cannot open", "/x/y");
    EXPECT_EQ(e.describe(), "cannot open: /x/y (No such file or directory)");
    EXPECT_EQ(Error::other("bad").describe(), "bad");
}

}  // namespace tessary

/*
 * Checks with plain strings and made-up errors which paths count as protected containers and which
 * errors call for privilege, without moving anything to the Trash.
 */
#include "core/clean/TrashMover.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tessary {
namespace TrashMoverTest {

TEST(TrashMover, ProtectedContainersArePlainPrefixesOfTheHomeFolder) {
    const std::string home = "/home/ann";
    struct Case {
        std::string path;
        bool protectedPath;
    };
    // The Containers folder itself is not protected, only what lies below it. The annex row shows
    // that sharing the letters of the home folder is not enough.
    const std::vector<Case> cases = {
        {"/home/ann/Library/Containers/com.x/Data", true}, {"/home/ann/Library/Group Containers/group.x", true},
        {"/home/ann/Library/Containers", false},           {"/home/ann/Library/Caches/x", false},
        {"/home/annex/Library/Containers/com.x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TrashMover::isTCCProtected(c.path, home), c.protectedPath) << c.path;
    // The home folder is used as given: with a slash at its end nothing matches, so callers pass
    // it without one.
    EXPECT_FALSE(TrashMover::isTCCProtected("/home/ann/Library/Containers/x", "/home/ann/"));
}

TEST(TrashMover, OnlyPermissionRefusalsCallForPrivilege) {
    EXPECT_TRUE(TrashMover::isPermissionDenied(Error::fromErrno(EACCES, "x")));
    EXPECT_TRUE(TrashMover::isPermissionDenied(Error::fromErrno(EPERM, "x")));
    EXPECT_FALSE(TrashMover::isPermissionDenied(Error::fromErrno(ENOTSUP, "x")));
    EXPECT_FALSE(TrashMover::isPermissionDenied(Error::other("x")));
    EXPECT_EQ(TrashMover::trashInUserSpace("relative"), (TrashMover::Outcome{false, false}));
}

}  // namespace TrashMoverTest
}  // namespace tessary

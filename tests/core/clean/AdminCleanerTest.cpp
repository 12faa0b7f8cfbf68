#include "core/clean/AdminCleaner.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {
using AdminCleaner::Status;

TEST(AdminCleanerNames, LogFileNamesFollowThePatternsCaseSensitively) {
    for (const char* yes :
         {"system.log", "install.log.0", "daemon.out", "old.asl", "wifi_log", "kernel_log.1", ".hidden.log"}) {
        EXPECT_TRUE(AdminCleaner::isLogFileName(yes)) << yes;
    }
    for (const char* no : {"system.LOG", "logfile", "log", "notes.txt", "a.logx"}) {
        EXPECT_FALSE(AdminCleaner::isLogFileName(no)) << no;
    }
}

TEST(AdminCleanerPaths, SanePathsAreAbsoluteWithoutEmptyOrDotComponents) {
    EXPECT_TRUE(AdminCleaner::isSanePath("/Library/Caches/Foo"));
    EXPECT_TRUE(AdminCleaner::isSanePath("/Library/Caches/it's here"));
    EXPECT_TRUE(AdminCleaner::isSanePath("/a/..b/c."));
    for (std::string_view bad :
         std::initializer_list<std::string_view>{"", "/", "relative/path", "/a/", "/a//b", "/a/./b", "/a/../b", "/a/..",
                                                 "/a/.", "/a/b\nc", "/a/b\rc", std::string_view("/a/b\0c", 6)}) {
        EXPECT_FALSE(AdminCleaner::isSanePath(bad)) << bad;
    }
}

TEST(AdminCleanerPaths, QuoteWrapsInSingleQuotesAndEscapesThem) {
    EXPECT_EQ(AdminCleaner::quote("/Library/Caches/Foo"), "'/Library/Caches/Foo'");
    EXPECT_EQ(AdminCleaner::quote("it's"), "'it'\\''s'");
    EXPECT_EQ(AdminCleaner::quote("$(rm -rf /) `x` \"y\""), "'$(rm -rf /) `x` \"y\"'");
    EXPECT_EQ(AdminCleaner::quote(""), "''");
}

TEST(AdminCleanerRoots, UnderMovesEveryLocationBelowTheRoot) {
    auto r = AdminCleaner::Roots::under("/tmp/fixture/");
    EXPECT_EQ(r.caches, "/tmp/fixture/Library/Caches");
    EXPECT_EQ(r.varLog, "/tmp/fixture/private/var/log");
    EXPECT_EQ(r.unifiedLog, "/tmp/fixture/private/var/db/diagnostics");
    EXPECT_EQ(AdminCleaner::Roots::under("/"), AdminCleaner::Roots::system());
    EXPECT_TRUE(AdminCleaner::Roots::system().eraseUnifiedLogCommand.empty());
}

TEST(AdminCleanerParse, LastValidLinePerIndexCounts) {
    auto statuses = AdminCleaner::parse(
        "done 0 0 120 4\n"
        "  missing   1  \n"
        "changed 2\n"
        "done 3 1 - -\n"
        "noise line here\n"
        "done 4 0 10 2 extra\n"  // six pieces: ignored
        "done 5 0 10\n"          // four pieces: ignored
        "done x 0 1 1\n"         // index not a number
        "done 6 big 1 1\n"       // exit status not a number
        "done 7 0 1 1\n"
        "missing 7\n"  // a later line replaces the earlier one
        "done +8 -1 5 notanumber\n"
        "missing\n");
    std::map<std::int64_t, Status> expected = {
        {0, Status::done(0, 120, 4)}, {1, Status::missing()}, {2, Status::changed()},
        {3, Status::done(1, {}, {})}, {7, Status::missing()}, {8, Status::done(-1, 5, {})},
    };
    EXPECT_EQ(statuses, expected);
    EXPECT_TRUE(AdminCleaner::parse("").empty());
}

TEST(AdminCleanerParse, ExitStatusMustFitThirtyTwoBits) {
    auto statuses = AdminCleaner::parse("done 1 4294967296 1 1\ndone 2 0 99999999999 1\n");
    EXPECT_FALSE(statuses.contains(1));
    ASSERT_TRUE(statuses.contains(2));
    EXPECT_EQ(statuses.at(2), Status::done(0, 99999999999, 1));
}

}  // namespace
}  // namespace tessary

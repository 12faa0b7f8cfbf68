/*
 * Pins down how file names and root folders are classified, using plain strings and no files on
 * disk. Each name test pairs accepted names with near misses, so loosening or tightening a pattern
 * breaks one of the two lists.
 */
#include "core/rules/SystemLocations.h"

#include <gtest/gtest.h>

namespace tessary {
namespace SystemLocationsTest {

TEST(SystemLocationsNames, LogFileNamesFollowThePatternsCaseSensitively) {
    for (const char* yes :
         {"system.log", "install.log.0", "daemon.out", "old.asl", "wifi_log", "kernel_log.1", ".hidden.log"}) {
        EXPECT_TRUE(SystemLocations::isLogFileName(yes)) << yes;
    }
    // Near misses: wrong case, no separator before "log", the bare word, and a longer extension.
    for (const char* no : {"system.LOG", "logfile", "log", "notes.txt", "a.logx"}) {
        EXPECT_FALSE(SystemLocations::isLogFileName(no)) << no;
    }
}

TEST(SystemLocationsRoots, UnderMovesEveryLocationBelowTheRoot) {
    // The trailing slash must not produce a double slash in the joined paths.
    auto r = SystemLocations::Roots::under("/tmp/fixture/");
    EXPECT_EQ(r.caches, "/tmp/fixture/Library/Caches");
    EXPECT_EQ(r.varLog, "/tmp/fixture/private/var/log");
    EXPECT_EQ(r.unifiedLog, "/tmp/fixture/private/var/db/diagnostics");
    // Moving below "/" must equal the real system layout.
    EXPECT_EQ(SystemLocations::Roots::under("/"), SystemLocations::Roots::system());
    EXPECT_TRUE(SystemLocations::Roots::system().eraseUnifiedLogCommand.empty());
}

TEST(SystemLocationsNames, RotatedLogsAndArchivedJournalsAreTold) {
    for (const char* name : {"syslog.1", "kern.log.2.gz", "dpkg.log.old", "btmp.1", "syslog.3.xz", "messages.2.bz2",
                             "auth.log.4.zst", "kern.log-20240101", "messages-20240101.gz"})
        EXPECT_TRUE(SystemLocations::isRotatedLogName(name)) << name;
    // A digit inside the name, as in Xorg.0.log, is no rotation number, and "-2024" is too short
    // for a date suffix where "-20240101" passes.
    for (const char* name : {"syslog", "kern.log", "Xorg.0.log", "system@a.journal", "lastlog", "kern.log-2024",
                             "sssd-kcm", "cloud-init-output.log"})
        EXPECT_FALSE(SystemLocations::isRotatedLogName(name)) << name;
    EXPECT_TRUE(SystemLocations::isCoreDumpName("core.editor.1000.b1e2.4242.1700000000000000.zst"));
    EXPECT_FALSE(SystemLocations::isCoreDumpName("coredump.conf"));
    EXPECT_TRUE(SystemLocations::isArchivedJournalName("system@0005f-0001.journal"));
    // A trailing "~" is still accepted. What separates archived from active journals here is the
    // "@" part, absent from system.journal.
    EXPECT_TRUE(SystemLocations::isArchivedJournalName("user-1000@0005f-0001.journal~"));
    EXPECT_FALSE(SystemLocations::isArchivedJournalName("system.journal"));
}

}  // namespace SystemLocationsTest
}  // namespace tessary

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/ProcessTable.h"
#include "support/TempDir.h"

namespace tessary {

TEST(ProcessTableTest, FindsThisProcessByItsFullExecutableName) {
    auto all = ProcessTable::list();
    ASSERT_TRUE(all.has_value());
    bool found = false;
    for (const auto& p : *all) {
        if (p.pid == ::getpid()) {
            found = true;
            // Longer than the kernel's 15-character "comm".
            EXPECT_EQ(p.name, "tessary_platform_tests");
            EXPECT_EQ(p.executable.filename(), "tessary_platform_tests");
        }
    }
    EXPECT_TRUE(found);
}

TEST(ProcessTableTest, FallsBackToTheCommandLineThenComm) {
    test::TempDir proc;
    proc.write("12/cmdline", std::string("/opt/tools/sourcekit-lsp\0--flag\0", 32));
    proc.write("12/comm", "sourcekit-lsp\n");
    proc.write("13/comm", "kworker/0:1\n");
    proc.write("self/comm", "ignored\n");
    auto all = ProcessTable::list(proc.path());
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 2u);
    for (const auto& p : *all) {
        if (p.pid == 12) {
            EXPECT_EQ(p.name, "sourcekit-lsp");
        } else {
            EXPECT_EQ(p.name, "kworker/0:1");
        }
        EXPECT_TRUE(p.executable.empty());
    }
}

TEST(ProcessTableTest, UnreadableProcFolderIsAbsent) {
    EXPECT_FALSE(ProcessTable::list("/nonexistent-proc-root").has_value());
}

}  // namespace tessary

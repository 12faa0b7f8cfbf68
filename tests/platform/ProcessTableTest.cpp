/*
 * Checks how running processes are listed and named. The first test reads the real process table
 * and looks for itself; the others build a small imitation of the proc folder, with one numbered
 * folder per process, and pass its path to the same function. A name comes from the executable
 * link if there is one, then from the command line, then from comm. Aliases add what an
 * interpreter is running.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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
    // The length is given because the text contains NUL bytes, at which a plain C string would
    // end: 24 for the path, 1, 6 for the flag and 1 make 32.
    proc.write("12/cmdline", std::string("/opt/tools/sourcekit-lsp\0--flag\0", 32));
    proc.write("12/comm", "sourcekit-lsp\n");
    // The comm text is taken whole; its slash does not make it a path.
    proc.write("13/comm", "kworker/0:1\n");
    // A folder whose name is not a number is no process, hence the two entries expected below.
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
        // Without an exe link the executable stays empty, although a name was found.
        EXPECT_TRUE(p.executable.empty());
    }
}

// A tool started as a script is known by the script, module, jar or main
// class its interpreter runs, by a title it set itself and by its comm;
// inline code, an option's value and a comm that may have been cut name
// nothing.
TEST(ProcessTableTest, AToolRunByAnInterpreterIsKnownByWhatItRuns) {
    struct Row {
        std::string exe;
        std::string cmdline;  // arguments separated by '|'
        std::string comm;
        std::vector<std::string> aliases;
    };
    // The order of aliases matters, and one equal to the executable's name is left out. For
    // python3.11 the comm "python3" differs and "-m" names pip, giving both. A script or jar is
    // listed with and without its suffix. The file after "--require" is that option's value, so
    // only yarn counts. In the last row the comm is 15 characters long, the most the kernel keeps,
    // so it may be cut and is not used.
    const std::vector<Row> rows = {
        {"/usr/bin/node", "node|/usr/bin/npm|install", "node", {"npm"}},
        {"/usr/bin/python3.11", "python3|-u|-m|pip|install|x", "python3", {"python3", "pip"}},
        {"/usr/bin/dash", "/bin/sh|/usr/share/maven/bin/mvn|package", "mvn", {"mvn", "sh"}},
        {"/usr/lib/jvm/java-17-openjdk-amd64/bin/java",
         "/usr/lib/jvm/java-17-openjdk-amd64/bin/java|-classpath|/usr/share/maven/boot/plexus-classworlds.jar|"
         "-Dclassworlds.conf=/usr/share/maven/bin/m2.conf|org.codehaus.plexus.classworlds.launcher.Launcher|package",
         "java",
         {"org.codehaus.plexus.classworlds.launcher.Launcher"}},
        {"/usr/bin/java", "java|-Xmx1g|-jar|/opt/tools/bfg-1.14.jar", "java", {"bfg-1.14.jar", "bfg-1.14"}},
        {"/usr/bin/php8.2", "php|composer.phar|install", "php", {"php", "composer.phar", "composer"}},
        {"/usr/bin/node", "node|--require|/x/pnpm.cjs|/home/u/.yarn/bin/yarn.js|build", "node", {"yarn.js", "yarn"}},
        {"/usr/bin/node", "npm install", "npm install", {"npm install", "npm"}},
        {"/usr/bin/python3", "python3|-c|import sys|/usr/bin/pip", "python3", {}},
        {"/usr/bin/bash", "bash|-c|yarn build", "bash", {}},
        {"/usr/local/bin/a-rather-long-program", "a-rather-long-program", "a-rather-long-p", {}},
    };
    test::TempDir proc;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string pid = std::to_string(100 + i);
        std::string cmdline = rows[i].cmdline;
        std::ranges::replace(cmdline, '|', '\0');
        // In proc each argument ends in a NUL, the last one too.
        proc.write(pid + "/cmdline", cmdline + std::string(1, '\0'));
        proc.write(pid + "/comm", rows[i].comm + "\n");
        // Only the text of the link matters, so the programs need not be installed.
        std::filesystem::create_symlink(rows[i].exe, proc / pid / "exe");
    }
    auto all = ProcessTable::list(proc.path());
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), rows.size());
    for (const auto& p : *all) {
        // Ids were given out as 100 plus the row index, which leads back to the row whatever order
        // the list has.
        const Row& row = rows.at(static_cast<std::size_t>(p.pid - 100));
        SCOPED_TRACE(row.cmdline);
        EXPECT_EQ(p.executable, row.exe);
        EXPECT_EQ(p.name, std::filesystem::path(row.exe).filename());
        EXPECT_EQ(p.aliases, row.aliases);
    }
}

TEST(ProcessTableTest, UnreadableProcFolderIsAbsent) {
    // A folder that cannot be read gives no value, which callers can tell from an empty list.
    EXPECT_FALSE(ProcessTable::list("/nonexistent-proc-root").has_value());
}

}  // namespace tessary

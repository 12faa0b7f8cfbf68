/*
 * Checks how desktop entry text is split, parsed and judged visible, then how a folder of entries
 * is collected from disk. The first test works on strings alone. The second builds a tree that
 * mixes good entries with links, pipes, a device and an oversized file, and runs the collection on
 * another thread so that a blocked read shows up as a timeout.
 */
#include "core/apps/DesktopEntries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace tessary {
namespace DesktopEntriesTest {

namespace fs = std::filesystem;

TEST(DesktopEntriesTest, ParsingAndVisibility) {
    // Outside quotes a backslash is kept and the space after it still splits, so the path becomes
    // two arguments. "%%y" turns into "%y", while the field codes %U and %f leave no argument
    // behind.
    EXPECT_EQ(DesktopEntries::execArguments(R"(/opt/My\ App/run "a b" --x=%%y %U %f)"),
              (std::vector<std::string>{"/opt/My\\", "App/run", "a b", "--x=%y"}));
    EXPECT_EQ(DesktopEntries::execArguments(R"("/opt/q \"x\"/bin" -p)"),
              (std::vector<std::string>{"/opt/q \"x\"/bin", "-p"}));
    EXPECT_EQ(DesktopEntries::programArguments("env A=1 -i /opt/tool --flag"),
              (std::vector<std::string>{"/opt/tool", "--flag"}));
    EXPECT_FALSE(DesktopEntries::parse("[Other]\nType=Application\n"));
    auto e = DesktopEntries::parse(
        "[Desktop Entry]\nType=Application\nOnlyShowIn=KDE;GNOME;\nTryExec=/opt/tool\nIcon = tool \n");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->tryExec, "/opt/tool");
    EXPECT_EQ(e->icon, "tool");
    EXPECT_TRUE(DesktopEntries::isVisible(*e, {"ubuntu", "GNOME"}));
    EXPECT_FALSE(DesktopEntries::isVisible(*e, {"XFCE"}));
    EXPECT_FALSE(DesktopEntries::isVisible(*e, {}));
}

// An entry is read only from a regular file of a sane length: a FIFO, a link
// to one, a device or an oversized file gives nothing, at once; a linked
// entry (as Flatpak exports them) is read but not pinned, since only the
// file itself may go to the Trash.
TEST(DesktopEntriesTest, OnlyRegularFilesOfASaneLengthAreRead) {
    test::TempDir t;
    const std::string text = "[Desktop Entry]\nType=Application\nName=Tool\n";
    const fs::path apps = t / "applications";
    t.write("applications/tool.desktop", text);
    t.write("applications/sub/nested.desktop", text);
    t.write("elsewhere/target.desktop", text);
    fs::create_symlink(t / "elsewhere/target.desktop", apps / "linked.desktop");
    // The header is valid and the filler alone reaches the limit, so the length is the sole reason
    // to leave this entry out.
    t.write("applications/huge.desktop", text + std::string(DesktopEntries::kMaxEntryBytes, '#'));
    ASSERT_EQ(::mkfifo((apps / "pipe.desktop").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((t / "elsewhere/pipe").c_str(), 0600), 0);
    fs::create_symlink(t / "elsewhere/pipe", apps / "to-pipe.desktop");
    fs::create_symlink("/dev/zero", apps / "device.desktop");
    fs::create_symlink(t / "elsewhere", apps / "linked-folder");

    auto reading = std::async(std::launch::async, [&] { return DesktopEntries::collect(apps); });
    const bool finished = reading.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // The future's destructor waits for its thread, so a reader stuck on a pipe must be released
    // before the assertion can fail. Opening the write end does that, and O_NONBLOCK makes the
    // open fail at once when nobody is reading.
    while (reading.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        for (const fs::path& p : {apps / "pipe.desktop", t / "elsewhere/pipe"}) {
            const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    ASSERT_TRUE(finished) << "reading waited on a FIFO";
    const auto entries = reading.get();
    std::vector<std::string> read;
    for (const auto& e : entries) read.push_back(e.desktopID + (e.identity ? "" : " (link)"));
    // A subfolder joins the ID with a dash, and the linked folder adds no "target.desktop".
    EXPECT_EQ(read, (std::vector<std::string>{"linked.desktop (link)", "sub-nested.desktop", "tool.desktop"}));
    struct stat st {};
    ASSERT_EQ(::lstat((apps / "tool.desktop").c_str(), &st), 0);
    EXPECT_EQ(entries.back().identity, (FileIdentity{st.st_dev, st.st_ino}));
}

}  // namespace DesktopEntriesTest
}  // namespace tessary

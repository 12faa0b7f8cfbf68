/*
 * Checks how launch item property lists are judged: healthy when the program they name exists,
 * broken when it is surely gone, undetermined when that can't be said. The verdict first settles a
 * symbolic link, then parses the list, picks the program path from its keys and looks it up
 * through a replaceable set of file functions. Most tests look programs up below a temporary root,
 * so absolute paths in a list never touch the machine's own. Replacing the device function lets a
 * plain folder pass as a mounted volume.
 */
#include "core/rules/LaunchItemAudit.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <unistd.h>

#include "support/BoundedRun.h"
#include "support/HostilePlist.h"
#include "support/TempDir.h"

namespace tessary {
namespace LaunchItemAuditTest {

using LaunchItemAudit::FileAccess;
using LaunchItemAudit::Verdict;
using test::TempDir;

// The body goes in as it is, without escaping, right after the label, so callers must pass
// complete key and value pairs of valid XML.
std::string xmlPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>Label</key><string>com.example.agent</string>" +
           body + "</dict></plist>\n";
}

std::string program(const std::string& p) { return "<key>Program</key><string>" + p + "</string>"; }

std::string arguments(std::initializer_list<std::string> args) {
    std::string s = "<key>ProgramArguments</key><array>";
    for (const auto& a : args) s += "<string>" + a + "</string>";
    return s + "</array>";
}

class LaunchItemAuditTest : public ::testing::Test {
protected:
    // Program paths inside the property lists are looked for below root_.
    TempDir root_;
    // Holds the property lists themselves, apart from the root, so a list is never mistaken for
    // one of the programs.
    TempDir agents_;
    // Built from root_'s path and therefore declared after it, as members are initialised in the
    // order of their declaration.
    FileAccess fs_ = FileAccess::underRoot(root_.path().string());

    std::string plist(const std::string& name, const std::string& content) {
        return agents_.write(name, content).string();
    }
    // Writes to the same a.plist each time, so a verdict depends on the latest body and not on
    // earlier ones.
    Verdict judge(const std::string& body) { return LaunchItemAudit::verdict(plist("a.plist", xmlPlist(body)), fs_); }
};

TEST_F(LaunchItemAuditTest, ProgramAndArgumentTargets) {
    root_.write("opt/tool/bin/agent", "#!/bin/sh\n");
    EXPECT_EQ(judge(program("/opt/tool/bin/agent")), Verdict::healthy());
    EXPECT_EQ(judge(program("/opt/gone/agent")), Verdict::broken("/opt/gone/agent"));
    // An empty Program, like the integer further down, counts as not given, and the first argument
    // takes its place.
    EXPECT_EQ(judge("<key>Program</key><string></string>" + arguments({"/opt/gone/x", "--flag"})),
              Verdict::broken("/opt/gone/x"));
    EXPECT_EQ(judge("<key>Program</key><integer>3</integer>" + arguments({"/opt/tool/bin/agent"})), Verdict::healthy());
    // A bare name would have to be searched for, so its absence can't be shown and the item must
    // not be called broken.
    EXPECT_EQ(judge(arguments({"agent", "--flag"})), Verdict::undetermined());
    EXPECT_EQ(judge(arguments({})), Verdict::undetermined());
    EXPECT_EQ(judge(""), Verdict::undetermined());
    // BundleProgram is relative to an app bundle the list does not name. It decides the verdict
    // even though the Program beside it is missing.
    EXPECT_EQ(judge("<key>BundleProgram</key><string>Contents/MacOS/x</string>" + program("/opt/gone/agent")),
              Verdict::undetermined());
}

TEST_F(LaunchItemAuditTest, WorkingDirectoryRelativeTargets) {
    root_.write("srv/app/run.sh");
    const std::string wd = "<key>WorkingDirectory</key><string>";
    // The two are joined, so "./run.sh" in /srv/app is looked up as /srv/app/run.sh.
    EXPECT_EQ(judge(program("./run.sh") + wd + "/srv/app</string>"), Verdict::healthy());
    // The verdict carries the joined path with the "./" removed.
    EXPECT_EQ(judge(program("./gone.sh") + wd + "/srv/app</string>"), Verdict::broken("/srv/app/gone.sh"));
    EXPECT_EQ(judge(program("./run.sh")), Verdict::undetermined());
    // A working directory that is itself relative gives no fixed place to look in.
    EXPECT_EQ(judge(program("./run.sh") + wd + "srv/app</string>"), Verdict::undetermined());
}

TEST_F(LaunchItemAuditTest, ProgramsOnExternalVolumes) {
    const std::string target = "/Volumes/External/Tools/agent";
    // The volume folder is missing: not mounted.
    EXPECT_EQ(judge(program(target)), Verdict::undetermined());
    // A plain folder on the same device as /Volumes: still not mounted.
    root_.mkdir("Volumes/External");
    EXPECT_EQ(judge(program(target)), Verdict::undetermined());
    // Mounted (its own device) and the program is missing: broken.
    fs_.device = [base = fs_.device](const std::string& p) -> std::optional<std::uint64_t> {
        // Just this folder gets a device number of its own; other paths go on to the former
        // function, which was copied into the lambda before the assignment replaced it.
        if (p == "/Volumes/External") return 4242;
        return base(p);
    };
    EXPECT_EQ(judge(program(target)), Verdict::broken(target));

    // The mount folder itself is no volume, and "Volumes" counts only as the first component of
    // the path.
    EXPECT_FALSE(LaunchItemAudit::isOnUnmountedVolume("/Volumes", fs_));
    EXPECT_FALSE(LaunchItemAudit::isOnUnmountedVolume("/opt/Volumes/x", fs_));
    EXPECT_TRUE(LaunchItemAudit::isOnUnmountedVolume("/Volumes/Nowhere/x", fs_));
}

TEST_F(LaunchItemAuditTest, LinuxMediaFoldersCountAsVolumes) {
    root_.mkdir("media/ann");
    root_.mkdir("run/media/ann/Disk");
    root_.mkdir("mnt/backup");
    root_.mkdir("srv");
    // Makes Disk look mounted. The other folders keep the device of the temporary root, so
    // mnt/backup stays a plain folder although it exists.
    fs_.device = [base = fs_.device](const std::string& p) -> std::optional<std::uint64_t> {
        if (p == "/run/media/ann/Disk") return 4242;
        return base(p);
    };
    struct Case {
        std::string path;
        bool unmounted;
    } cases[] = {
        {"/media/ann/Stick/agent", true},      // the user's volume is not plugged in
        {"/media/ann", true},                  // no volume at all
        {"/run/media/ann/Disk/agent", false},  // mounted: a missing program is broken
        {"/mnt/backup/tools/agent", true},     // a plain folder on the root device
        {"/mnt", false},                       // the mount folder itself
        {"/srv/agent", false},                 // not a mount folder
        {"/mediaX/ann/Stick/agent", false},    // only whole components match
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LaunchItemAudit::isOnUnmountedVolume(c.path, fs_), c.unmounted) << c.path;
    }
    EXPECT_EQ(judge(program("/media/ann/Stick/agent")), Verdict::undetermined());
    // The program is missing in both cases; the mounted volume is what turns undetermined into
    // broken.
    EXPECT_EQ(judge(program("/run/media/ann/Disk/agent")), Verdict::broken("/run/media/ann/Disk/agent"));
}

TEST_F(LaunchItemAuditTest, SymbolicLinksAreJudgedBeforeContents) {
    // The links point to real temporary paths, so the lookup must not be moved below root_ here.
    FileAccess real = FileAccess::real();
    const std::string link = (agents_ / "linked.plist").string();
    ASSERT_EQ(::symlink("missing.plist", link.c_str()), 0);
    // The link's target is relative and is resolved against the folder of the link, not the
    // working directory.
    EXPECT_EQ(LaunchItemAudit::verdict(link, real), Verdict::broken((agents_ / "missing.plist").string()));
    EXPECT_TRUE(LaunchItemAudit::isBroken(link, real));

    const std::string existingProgram = agents_.write("bin/tool").string();
    const std::string target = plist("real.plist", xmlPlist(program(existingProgram)));
    const std::string goodLink = (agents_ / "good.plist").string();
    ASSERT_EQ(::symlink(target.c_str(), goodLink.c_str()), 0);
    // A link with an existing target passes on to the contents: the list behind it is read and its
    // program is found.
    EXPECT_EQ(LaunchItemAudit::verdict(goodLink, real), Verdict::healthy());
    EXPECT_FALSE(LaunchItemAudit::isBroken(goodLink, real));
}

TEST_F(LaunchItemAuditTest, UnusableFilesAreUndetermined) {
    EXPECT_EQ(LaunchItemAudit::verdict(plist("garbage.plist", "not a property list"), fs_), Verdict::undetermined());
    // A valid property list whose top level is an array has no keys to look up, even if it
    // mentions a missing path.
    EXPECT_EQ(LaunchItemAudit::verdict(plist("array.plist",
                                             "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
                                             "<string>/opt/gone</string></array></plist>"),
                                       fs_),
              Verdict::undetermined());
    EXPECT_EQ(LaunchItemAudit::verdict((agents_ / "absent.plist").string(), fs_), Verdict::undetermined());
    EXPECT_EQ(LaunchItemAudit::verdict(agents_.mkdir("folder.plist").string(), fs_), Verdict::undetermined());
    // An absent list gives undetermined, and isBroken must not turn that into a yes.
    EXPECT_FALSE(LaunchItemAudit::isBroken((agents_ / "absent.plist").string(), fs_));
}

TEST_F(LaunchItemAuditTest, BinaryPropertyLists) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "Program", plist_new_string("/opt/gone/binary-agent"));
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &data, &length);
    // The dictionary took over the string node when it was set, so this one call frees both.
    plist_free(dict);
    ASSERT_NE(data, nullptr);
    // The length is passed along because binary data may hold zero bytes, which would end a plain
    // C string early. The bytes are copied before the library's buffer is released.
    std::string bytes(data, length);
    plist_to_bin_free(data);
    EXPECT_EQ(LaunchItemAudit::verdict(plist("bin.plist", bytes), fs_), Verdict::broken("/opt/gone/binary-agent"));
}

// Nested or shared far beyond any real launch item: undetermined, quickly
// and in little memory, instead of a crash inside the parser.
TEST_F(LaunchItemAuditTest, HostilePropertyListsAreUndetermined) {
    const std::string hostile[] = {test::HostilePlist::deepXml(200'000), test::HostilePlist::binaryChain(100'000),
                                   test::HostilePlist::sharedReferences()};
    for (const auto& data : hostile) {
        const std::string path = plist("hostile.plist", data);
        // The verdict is computed inside the bounded run, which hands back a number, so 0 stands
        // for the expected undetermined and 1 for anything else.
        const auto outcome =
            test::boundedRun([&] { return LaunchItemAudit::verdict(path, fs_) == Verdict::undetermined() ? 0 : 1; });
        EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << data.size() << ": " << outcome.peakGrowthBytes;
        // The input's size in the message tells which of the three lists failed, as they share one
        // file name.
        EXPECT_EQ(outcome.result, 0) << data.size();
    }
}

}  // namespace LaunchItemAuditTest
}  // namespace tessary

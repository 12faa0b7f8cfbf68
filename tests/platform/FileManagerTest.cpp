/*
 * Runs FileManager's reveal and open against a fake desktop made of three callbacks, so neither a
 * real file manager nor a real launcher is started. Each callback logs the URIs it is given and
 * returns a preset answer. The tests then check the result together with the logs, which show what
 * was asked of the desktop and what was not.
 */
#include "platform/FileManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary {
namespace FileManagerTest {

// A desktop that records the calls and answers as told.
struct Recorder {
    bool showAnswers = true;
    bool openAnswers = true;
    bool launchAnswers = true;
    std::vector<std::vector<std::string>> shown;
    std::vector<std::string> opened;
    std::vector<std::string> launched;

    // The callbacks are matched to the Desktop's members by position. They capture this, so the
    // Recorder must outlive the Desktop made from it.
    FileManager::Desktop desktop() {
        return {[this](const std::vector<std::string>& uris) {
                    shown.push_back(uris);
                    return showAnswers;
                },
                [this](const std::string& uri) {
                    opened.push_back(uri);
                    return openAnswers;
                },
                [this](const std::string& uri) {
                    launched.push_back(uri);
                    return launchAnswers;
                }};
    }
};

TEST(FileManager, SelectsTheItemsThenFallsBackToTheirFoldersThenSaysNothingOpened) {
    const std::vector<std::filesystem::path> items = {"/home/ann/My Files/a b.txt", "/home/ann/My Files/c/", "/tmp/x"};
    Recorder selecting;
    EXPECT_EQ(FileManager::reveal(items, selecting.desktop()), FileManager::RevealOutcome::selected);
    ASSERT_EQ(selecting.shown.size(), 1u);
    // Spaces become %20 and the trailing slash of "c/" is dropped, while the order of the items is
    // kept.
    EXPECT_EQ(selecting.shown[0], (std::vector<std::string>{"file:///home/ann/My%20Files/a%20b.txt",
                                                            "file:///home/ann/My%20Files/c", "file:///tmp/x"}));
    EXPECT_TRUE(selecting.opened.empty());

    Recorder folders;
    folders.showAnswers = false;
    EXPECT_EQ(FileManager::reveal(items, folders.desktop()), FileManager::RevealOutcome::folderOpened);
    // Each holding folder once.
    EXPECT_EQ(folders.opened, (std::vector<std::string>{"file:///home/ann/My%20Files", "file:///tmp"}));

    Recorder none;
    none.showAnswers = false;
    none.openAnswers = false;
    EXPECT_EQ(FileManager::reveal(items, none.desktop()), FileManager::RevealOutcome::nothing);
    EXPECT_EQ(FileManager::reveal({}, Recorder().desktop()), FileManager::RevealOutcome::nothing);
}

// The file goes to the desktop's launcher as one escaped URI, whatever its
// name holds; a relative path is never handed on.
TEST(FileManager, OpensAFileThroughTheLauncherAsOneURI) {
    Recorder desktop;
    EXPECT_TRUE(FileManager::open("/opt/Acme Tools/Uninstall Acme; rm -rf ~.sh", desktop.desktop()));
    EXPECT_EQ(desktop.launched,
              std::vector<std::string>{"file:///opt/Acme%20Tools/Uninstall%20Acme%3B%20rm%20-rf%20~.sh"});
    EXPECT_TRUE(desktop.shown.empty());
    EXPECT_TRUE(desktop.opened.empty());

    Recorder refusing;
    refusing.launchAnswers = false;
    EXPECT_FALSE(FileManager::open("/opt/uninstall", refusing.desktop()));
    EXPECT_FALSE(FileManager::open("relative/uninstall", refusing.desktop()));
    // Two calls leave one log entry: the absolute path reached the launcher and was refused there,
    // the relative one failed before it.
    EXPECT_EQ(refusing.launched, std::vector<std::string>{"file:///opt/uninstall"});
}

}  // namespace FileManagerTest
}  // namespace tessary

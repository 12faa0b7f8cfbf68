/*
 * Writes settings through one store object, destroys it, and reads them back through a second one
 * on the same path, so that what is checked has gone through the file. The first test covers typed
 * values in an isolated folder. The other two start from a path that already holds something
 * awkward, a symbolic link or a huge file, and check both the new settings and what became of the
 * old content.
 */
#include "app/QtSettingsStore.h"

#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include "app/AppSettings.h"
#include "support/BoundedRun.h"
#include "support/TempDir.h"

namespace tessary {
namespace QtSettingsStoreTest {

TEST(QtSettingsStoreTest, IsolatedStoreKeepsTypedValuesAcrossInstances) {
    test::coreApplication();
    test::TempDir tmp;
    const QString folder = QString::fromStdString(tmp.mkdir("run-1").string());
    {
        auto store = QtSettingsStore::isolated(folder);
        AppSettings::write(*store, AppSettings::lastScanDate, 1234.5);
        AppSettings::write(*store, AppSettings::lastDiskResultDate, 2000.0);
        // 2 to the power 40 does not fit in 32 bits; cut down to an int it would come back as 0.
        AppSettings::write(*store, AppSettings::lastCleanableBytes, std::int64_t{1} << 40);
        AppSettings::write(*store, AppSettings::fdaBannerDismissed, true);
        store->setValue("names", std::vector<std::string>{"a", "b"});
        store->sync();
    }
    // The folder's last part, run-1, reappears in the file name.
    EXPECT_TRUE(std::filesystem::exists(tmp / "run-1/morvanta-isolated.run-1.ini"));
    auto store = QtSettingsStore::isolated(folder);
    EXPECT_DOUBLE_EQ(AppSettings::read(*store, AppSettings::lastScanDate), 1234.5);
    EXPECT_DOUBLE_EQ(AppSettings::read(*store, AppSettings::lastDiskResultDate), 2000.0);
    EXPECT_EQ(AppSettings::read(*store, AppSettings::lastCleanableBytes), std::int64_t{1} << 40);
    EXPECT_TRUE(AppSettings::read(*store, AppSettings::fdaBannerDismissed));
    // Nothing wrote this key, so the read gives its default.
    EXPECT_EQ(AppSettings::read(*store, AppSettings::protectedCount), 0);
    EXPECT_EQ(store->strings("names"), (std::vector<std::string>{"a", "b"}));
    store->remove("names");
    EXPECT_FALSE(store->value("names").has_value());
}

TEST(QtSettingsStoreTest, ALinkAtTheSettingsPathIsReplacedNeverWrittenThroughOrRead) {
    test::coreApplication();
    test::TempDir tmp;
    const auto other = tmp.write("elsewhere/other.conf", "[General]\nsecret=kept\n");
    tmp.mkdir("config");
    const auto path = tmp / "config/settings.ini";
    std::filesystem::create_symlink(other, path);
    {
        QtSettingsStore store(QString::fromStdString(path.string()));
        // The linked file does hold this key, so a value here would mean the link had been
        // followed on reading.
        EXPECT_FALSE(store.value("secret").has_value());
        store.setValue("theme", std::string("dark"));
        EXPECT_TRUE(store.sync());
    }
    EXPECT_EQ(test::readFile(other), "[General]\nsecret=kept\n");
    // Both checks are needed: is_regular_file follows links and would also be true for a link to
    // other.conf.
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    QtSettingsStore again(QString::fromStdString(path.string()));
    EXPECT_EQ(again.string("theme"), "dark");
    EXPECT_FALSE(again.value("secret").has_value());
}

// A settings file of a gigabyte (sparse here) is not read into the window:
// the store starts from the defaults, says why, and the first save keeps the
// big file aside, whole, instead of writing over it.
TEST(QtSettingsStoreTest, AHugeSettingsFileIsNotReadAndIsKeptAsideOnSave) {
    test::coreApplication();
    test::TempDir tmp;
    const auto path = tmp.write("config/Tessary.conf", "[General]\ntheme=light\n");
    constexpr std::uintmax_t kSize = std::uintmax_t{1} << 30;
    // Growing the file keeps its first bytes, so theme=light is still there to be found by a store
    // that reads it. The size is 1,073,741,824 bytes.
    std::filesystem::resize_file(path, kSize);
    const auto outcome = test::boundedRun([&] {
        std::vector<std::string> lines;
        QtSettingsStore store(QString::fromStdString(path.string()),
                              [&](LogLevel, std::string_view, std::string_view line) { lines.emplace_back(line); });
        // Each failed step returns its own number, so the result checked below tells which one
        // went wrong: 1 for a value that was read, 2 for the log line, 3 for the save.
        if (store.value("theme").has_value()) return 1;
        if (lines.size() != 1 || lines.front().find("larger than") == std::string::npos) return 2;
        store.setValue("theme", std::string("dark"));
        if (!store.sync()) return 3;
        return 0;
    });
    EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
    EXPECT_EQ(outcome.result, 0);
    std::vector<std::filesystem::path> kept;
    // Only the start of the kept file's name is fixed here, so the folder is searched. Exactly one
    // match is expected after the single save.
    for (const auto& e : std::filesystem::directory_iterator(tmp / "config")) {
        if (e.path().filename().string().starts_with("Tessary-damaged-")) kept.push_back(e.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(kept.front()), kSize);
    QtSettingsStore again(QString::fromStdString(path.string()));
    EXPECT_EQ(again.string("theme"), "dark");
}

}  // namespace QtSettingsStoreTest
}  // namespace tessary

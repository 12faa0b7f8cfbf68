#include "app/QtSettingsStore.h"

#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include "app/AppSettings.h"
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
        AppSettings::write(*store, AppSettings::lastCleanableBytes, std::int64_t{1} << 40);
        AppSettings::write(*store, AppSettings::fdaBannerDismissed, true);
        store->setValue("names", std::vector<std::string>{"a", "b"});
        store->sync();
    }
    EXPECT_TRUE(std::filesystem::exists(tmp / "run-1/morvanta-isolated.run-1.ini"));
    auto store = QtSettingsStore::isolated(folder);
    EXPECT_DOUBLE_EQ(AppSettings::read(*store, AppSettings::lastScanDate), 1234.5);
    EXPECT_DOUBLE_EQ(AppSettings::read(*store, AppSettings::lastDiskResultDate), 2000.0);
    EXPECT_EQ(AppSettings::read(*store, AppSettings::lastCleanableBytes), std::int64_t{1} << 40);
    EXPECT_TRUE(AppSettings::read(*store, AppSettings::fdaBannerDismissed));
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
        EXPECT_FALSE(store.value("secret").has_value());
        store.setValue("theme", std::string("dark"));
        EXPECT_TRUE(store.sync());
    }
    EXPECT_EQ(test::readFile(other), "[General]\nsecret=kept\n");
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    QtSettingsStore again(QString::fromStdString(path.string()));
    EXPECT_EQ(again.string("theme"), "dark");
    EXPECT_FALSE(again.value("secret").has_value());
}

}  // namespace QtSettingsStoreTest
}  // namespace tessary

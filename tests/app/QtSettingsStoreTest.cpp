#include "app/QtSettingsStore.h"

#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include "app/AppSettings.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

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

}  // namespace
}  // namespace tessary

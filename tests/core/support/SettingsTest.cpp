/*
 * Exercises an in-memory settings store through its typed getters and removal, then the
 * replacement of the shared standard store.
 */
#include "core/support/Settings.h"

#include <gtest/gtest.h>

namespace tessary {
namespace SettingsTest {

TEST(Settings, TypedReadsSeeOnlyTheirKind) {
    MemorySettings s;
    s.setValue("lang", std::string("de"));
    s.setValue("count", std::int64_t{3});
    s.setValue("on", true);
    s.setValue("list", std::vector<std::string>{"a", "b"});
    EXPECT_EQ(s.string("lang"), "de");
    // The key exists but holds text, so reading it as another kind gives nullopt instead of a
    // conversion.
    EXPECT_EQ(s.integer("lang"), std::nullopt);
    EXPECT_EQ(s.integer("count"), 3);
    EXPECT_EQ(s.boolean("on"), true);
    EXPECT_EQ(s.strings("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.real("missing"), std::nullopt);
    s.remove("lang");
    EXPECT_FALSE(s.value("lang").has_value());
}

TEST(Settings, StandardStoreCanBeReplaced) {
    auto previous = Settings::standard();
    auto mine = std::make_shared<MemorySettings>();
    Settings::installStandard(mine);
    EXPECT_EQ(Settings::standard(), mine);
    // Put back because the standard store is shared: later tests in the same process would
    // otherwise read from this one.
    Settings::installStandard(previous);
    EXPECT_EQ(Settings::standard(), previous);
}

}  // namespace SettingsTest
}  // namespace tessary

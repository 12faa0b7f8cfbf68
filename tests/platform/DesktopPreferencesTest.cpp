#include "platform/DesktopPreferences.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace tessary {
namespace DesktopPreferencesTest {

// The in-memory settings backend keeps the test off the user's own desktop
// settings; it must be chosen before GIO first looks at settings.
TEST(DesktopPreferences, ReducedMotionFollowsTheDesktopAnimationSwitch) {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (schema == nullptr) GTEST_SKIP() << "the desktop interface settings schema is not installed";
    g_settings_schema_unref(schema);

    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    ASSERT_TRUE(g_settings_set_boolean(settings, "enable-animations", TRUE));
    EXPECT_FALSE(DesktopPreferences::reducesMotion());
    ASSERT_TRUE(g_settings_set_boolean(settings, "enable-animations", FALSE));
    EXPECT_TRUE(DesktopPreferences::reducesMotion());
    g_object_unref(settings);
}

}  // namespace DesktopPreferencesTest
}  // namespace tessary

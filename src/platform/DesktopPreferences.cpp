#include "platform/DesktopPreferences.h"

#include <gio/gio.h>

namespace tessary::DesktopPreferences {

bool reducesMotion() {
    constexpr const char* kSchema = "org.gnome.desktop.interface";
    constexpr const char* kKey = "enable-animations";
    // g_settings_new aborts the process on an unknown schema or key, so both
    // are looked up first: many desktops do not install this schema.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
    if (schema == nullptr) return false;
    const bool hasKey = g_settings_schema_has_key(schema, kKey) != FALSE;
    g_settings_schema_unref(schema);
    if (!hasKey) return false;
    GSettings* settings = g_settings_new(kSchema);
    const bool animations = g_settings_get_boolean(settings, kKey) != FALSE;
    g_object_unref(settings);
    return !animations;
}

}  // namespace tessary::DesktopPreferences

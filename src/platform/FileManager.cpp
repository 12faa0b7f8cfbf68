/*
 * Reveals files in the desktop's file manager and opens them with their default application. Paths
 * become file URIs first; reveal then asks the file manager over D-Bus to select them and, if that
 * fails, opens the parent folders through GIO. The calls go through the Desktop functions passed
 * in, and one left empty counts as a service that failed.
 */
#include "platform/FileManager.h"

#include <gio/gio.h>

#include <set>

namespace tessary::FileManager {
namespace {

// Bounds how long a file manager that does not answer can hold up the calling thread before the
// folder fallback is tried.
constexpr int kCallTimeoutMs = 5000;

bool callShowItems(const std::vector<std::string>& uris) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        if (error != nullptr) g_error_free(error);
        return false;
    }
    GVariantBuilder list;
    // The builder lives on the stack and is not cleared here: g_variant_new consumes it when it
    // builds the arguments.
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& uri : uris) g_variant_builder_add(&list, "s", uri.c_str());
    // A file manager that is not running yet may be started by the bus.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &list, ""),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    // Released before the reply is looked at, so both outcomes below drop the reference.
    g_object_unref(bus);
    if (reply == nullptr) {
        if (error != nullptr) g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

bool launchDefault(const std::string& uri) {
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    if (error != nullptr) g_error_free(error);
    return ok != FALSE;
}

}  // namespace

Desktop systemDesktop() { return {callShowItems, launchDefault, launchDefault}; }

std::string fileURI(const std::filesystem::path& path) {
    // GLib gives null for a path that is not absolute; callers see that as an empty string and
    // skip the item.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) return {};
    std::string out(uri);
    g_free(uri);
    return out;
}

RevealOutcome reveal(const std::vector<std::filesystem::path>& items, const Desktop& desktop) {
    if (items.empty()) return RevealOutcome::nothing;
    std::vector<std::string> uris;
    std::set<std::filesystem::path> folders;
    for (const auto& item : items) {
        std::filesystem::path p = item;
        // "/a/b/" has an empty last component. Without this step its parent would come out as
        // "/a/b", the item itself, instead of "/a".
        if (!p.has_filename()) p = p.parent_path();
        if (auto uri = fileURI(p); !uri.empty()) uris.push_back(std::move(uri));
        folders.insert(p.parent_path());
    }
    if (!uris.empty() && desktop.showItems && desktop.showItems(uris)) return RevealOutcome::selected;
    bool opened = false;
    for (const auto& folder : folders) {
        const auto uri = fileURI(folder);
        if (!uri.empty() && desktop.openFolder && desktop.openFolder(uri)) opened = true;
    }
    // One folder that opened is enough for folderOpened, even if others failed.
    return opened ? RevealOutcome::folderOpened : RevealOutcome::nothing;
}

bool open(const std::filesystem::path& item, const Desktop& desktop) {
    if (!item.is_absolute() || !desktop.launch) return false;
    const auto uri = fileURI(item);
    return !uri.empty() && desktop.launch(uri);
}

}  // namespace tessary::FileManager

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessary {

// The package formats that bring a Linux desktop's applications, each with
// its own way out.
enum class DesktopAppKind { flatpak, snap, appImage, debianPackage };

// Which file a path named when it was found: checked again right before
// the file is moved, so that another file put in its place stays.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

// One application of a Linux desktop as its desktop entry and package format
// describe it. A plain value; no files, no threads.
struct DesktopApp {
    DesktopAppKind kind = DesktopAppKind::appImage;
    // The kind's identity: the Flatpak app ID, the snap name, the Debian
    // package or the AppImage's path.
    std::string id{};
    std::string name{};
    std::optional<std::filesystem::path> desktopFile{};
    // Flatpak: the app's deployment folder; snap: its folder below /snap;
    // AppImage: the image file; Debian: nothing.
    std::filesystem::path deployment{};
    bool systemInstallation = false;  // Flatpak: --system rather than --user
    // What removing the app frees: for a Debian package its own files only,
    // since dpkg removes the one package it is named.
    std::int64_t size = 0;
    // Debian: the installed packages of the same source that the package
    // needs and that stay when it goes (a metapackage's program lies there),
    // in name order, and their installed size.
    std::vector<std::string> stayingPackages{};
    std::int64_t stayingSize = 0;
    std::string icon{};
    std::string startupWMClass{};
    std::string execName{};  // the Exec program's file name
    // Folder names the program's own files give for its data beside its own
    // names: the Vendor of an application.ini next to the program ("Mozilla"
    // keeps ~/.cache/mozilla and ~/.config/mozilla).
    std::vector<std::string> familyNames{};
    std::string version{};
    // The entry's icon as a file of the icon theme, the largest there is.
    std::optional<std::filesystem::path> iconFile{};
    // AppImage: the image as it was listed.
    std::optional<FileIdentity> imageIdentity{};
    // The desktop entry as it was read.
    std::optional<FileIdentity> desktopFileIdentity{};

    bool operator==(const DesktopApp&) const = default;
};

}  // namespace tessary

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/support/JsonFwd.h"

namespace tessary {

// Why a leftover finding was attributed to a removed application: its
// owners and, for each of the finding's locations (its url first, then its
// extra urls), the identity of the object seen at scan time. The cleaners
// re-check it before deleting; the path-safety operations that take and
// check these identities live with the leftover scanner.
struct AppResidualEvidence {
    // One location as seen at scan time: home-relative path (no leading
    // "/"), volume and file number, and, for a container whose folder name
    // is a UUID, the identifier read from its metadata file.
    struct PathIdentity {
        std::string relativePath{};
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::optional<std::string> containerIdentifier{};

        bool operator==(const PathIdentity&) const = default;
    };

    std::vector<std::string> bundleIDs{};
    std::vector<std::string> appNames{};
    std::vector<PathIdentity> paths{};
    // For the data of a removed Linux desktop app: the raw value of the app's
    // package kind ("flatpak", "snap", "appImage", "debianPackage"); its one
    // bundle identifier is then the kind's identity of the app, and a path
    // outside the home folder is recorded as an absolute path. Such data
    // goes to the Trash, never deleted for good.
    std::optional<std::string> desktopAppKind{};

    bool operator==(const AppResidualEvidence&) const = default;
};

Json::Value toJson(const AppResidualEvidence::PathIdentity& p);
void fromJson(const Json::Value& j, AppResidualEvidence::PathIdentity& p);
Json::Value toJson(const AppResidualEvidence& e);
void fromJson(const Json::Value& j, AppResidualEvidence& e);

}  // namespace tessary

template <>
struct std::hash<tessary::AppResidualEvidence::PathIdentity> {
    std::size_t operator()(const tessary::AppResidualEvidence::PathIdentity& v) const;
};

template <>
struct std::hash<tessary::AppResidualEvidence> {
    std::size_t operator()(const tessary::AppResidualEvidence& v) const;
};

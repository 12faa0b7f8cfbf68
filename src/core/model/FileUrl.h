#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/support/JsonFwd.h"

namespace tessary {

// The location of a finding: an absolute path and whether it names a
// folder. Stored documents write it as file-URL text ("file:///a/b%20c/"),
// whose trailing "/" marks a folder, so the flag travels with the path.
struct FileUrl {
    std::filesystem::path path{};
    bool isDirectory = false;

    static FileUrl file(std::filesystem::path p) { return {std::move(p), false}; }
    static FileUrl directory(std::filesystem::path p) { return {std::move(p), true}; }

    // "file://" + the percent-encoded path, "/" at the end for a folder.
    std::string text() const;

    // The file URL `text`, or an error when it is not an absolute file URL
    // (another scheme, a host other than localhost, a query or fragment, a
    // bad or NUL escape). A trailing "/" makes it a folder.
    static std::expected<FileUrl, JsonError> parse(std::string_view text);

    bool operator==(const FileUrl&) const = default;
};

Json::Value toJson(const FileUrl& u);
// A JSON string holding a file URL; anything else makes the document
// unreadable.
void fromJson(const Json::Value& j, FileUrl& u);

}  // namespace tessary

template <>
struct std::hash<tessary::FileUrl> {
    std::size_t operator()(const tessary::FileUrl& u) const noexcept;
};

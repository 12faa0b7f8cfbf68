/*
 * Converts a finding's location to and from file-URL text, which is also its JSON form, and hashes
 * it.
 */
#include "core/model/FileUrl.h"

#include "core/support/Json.h"

#include "platform/Paths.h"

namespace tessary {

std::string FileUrl::text() const { return Paths::fileUrl(path.native(), isDirectory); }

std::expected<FileUrl, JsonError> FileUrl::parse(std::string_view text) {
    auto path = Paths::pathFromFileUrl(text);
    if (!path) return std::unexpected(JsonError{"not a file URL: \"" + std::string(text) + "\""});
    // A folder's URL ends in "/"; its path does not (except the root).
    const bool isDirectory = text.ends_with('/');
    return FileUrl{std::filesystem::path(std::move(*path)), isDirectory};
}

Json::Value toJson(const FileUrl& u) { return Json::Value(u.text()); }

void fromJson(const Json::Value& j, FileUrl& u) {
    std::string text;
    Json::read(j, text);
    auto parsed = FileUrl::parse(text);
    // The next line dereferences `parsed`, so it relies on fail not returning.
    if (!parsed) Json::fail(parsed.error().message);
    u = std::move(*parsed);
}

}  // namespace tessary

std::size_t std::hash<tessary::FileUrl>::operator()(const tessary::FileUrl& u) const noexcept {
    // The flag flips the lowest bit, so the same path hashes differently as a file and as a
    // folder.
    return std::hash<std::string>{}(u.path.native()) ^ static_cast<std::size_t>(u.isDirectory);
}

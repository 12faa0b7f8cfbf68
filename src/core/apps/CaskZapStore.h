#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/Json.h"
#include "platform/Error.h"

namespace tessary {

// One path of a cask's zap stanza, exactly as the cask writes it ("~/" for
// the home folder; nothing here expands it).
struct CaskPathRule {
    // Raw values "trash", "delete", "rmdir" (remove the folder only when it
    // is empty). `delete` is a C++ keyword, hence the trailing underscore.
    enum class Action { trash, delete_, rmdir };

    std::string path{};
    Action action = Action::trash;
    std::string section{};

    static std::string_view rawValue(Action action);
    static std::optional<Action> actionFromRaw(std::string_view raw);

    bool operator==(const CaskPathRule&) const = default;
};

inline constexpr std::array<Json::EnumName<CaskPathRule::Action>, 3> kCaskPathActionNames = {{
    {CaskPathRule::Action::trash, "trash"},
    {CaskPathRule::Action::delete_, "delete"},
    {CaskPathRule::Action::rmdir, "rmdir"},
}};
constexpr std::span<const Json::EnumName<CaskPathRule::Action>> enumNames(CaskPathRule::Action) {
    return kCaskPathActionNames;
}
Json::Value toJson(const CaskPathRule& rule);
void fromJson(const Json::Value& json, CaskPathRule& rule);

// The zap data of one Homebrew cask.
struct CaskZapEntry {
    std::string token{};
    std::vector<std::string> names{};
    std::vector<std::string> quitIDs{};
    std::vector<CaskPathRule> rules{};
    std::optional<std::string> sourceURL{};
    std::optional<std::string> sourceVersion{};

    // An entry made in code: every path becomes a "trash" rule of the section
    // "zap"; no source.
    static CaskZapEntry withPaths(std::string token, std::vector<std::string> names, std::vector<std::string> quitIDs,
                                  const std::vector<std::string>& paths);

    // The paths of every rule that is not "rmdir", without duplicates, in
    // ascending byte order.
    std::vector<std::string> paths() const;

    bool operator==(const CaskZapEntry&) const = default;
};

Json::Value toJson(const CaskZapEntry& entry);
void fromJson(const Json::Value& json, CaskZapEntry& entry);

// The cask zap table shipped as the resource "CaskZap.json": which leftover
// paths the table knows for an app, and whether a path is a vendor folder
// shared by several apps. The process-wide list is loaded once, on first
// access, from the resource folder of the machine's environment; it can be
// replaced (tests, the developer tool). Safe to use from any thread.
namespace CaskZapStore {

inline constexpr int kSchemaVersion = 2;

struct Snapshot {
    int schemaVersion = 0;
    std::vector<CaskZapEntry> entries{};
};
Json::Value toJson(const Snapshot& snapshot);
void fromJson(const Json::Value& json, Snapshot& snapshot);

// Strict decoding of the table: a missing required key, a wrong type or an
// unknown action fails the whole document.
[[nodiscard]] std::expected<Snapshot, Error> decode(std::string_view json);

// The entries of the table in `file`; empty when the file is missing,
// unreadable, undecodable or not of schema version 2.
[[nodiscard]] std::vector<CaskZapEntry> load(const std::filesystem::path& file);

// The process-wide table, loaded on first access from the resource folder.
[[nodiscard]] std::shared_ptr<const std::vector<CaskZapEntry>> entries();
void replaceEntries(std::vector<CaskZapEntry> entries);

// The zap paths of the app: the first entry whose token equals the lower-cased
// name or one of whose names matches it without regard to case; else the one
// entry (and only when there is exactly one) quitting the bundle identifier.
[[nodiscard]] std::vector<std::string> paths(const std::vector<CaskZapEntry>& entries, std::string_view appName,
                                             std::optional<std::string_view> bundleID);
[[nodiscard]] std::vector<std::string> paths(std::string_view appName, std::optional<std::string_view> bundleID);

// True for every path inside home's Library/Group Containers, and for the
// vendor folders Adobe, Google, Microsoft and JetBrains (any letter case)
// directly inside Library/Application Support, Caches, Logs or Preferences.
[[nodiscard]] bool isSharedParent(const std::filesystem::path& path, const std::filesystem::path& home);

}  // namespace CaskZapStore
}  // namespace tessary

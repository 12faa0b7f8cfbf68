/*
 * Test helpers that write property lists and shell scripts, stand in for the admin script runner,
 * and list a folder tree so that a test can compare it before and after.
 */
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/clean/AdminScriptRunner.h"
#include "support/TempDir.h"

namespace tessary::test {

// Pairs come out in key order because std::map is sorted. Text goes in unescaped, so callers pass
// strings that are already valid XML text.
inline std::string infoPlist(const std::map<std::string, std::string>& values) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (const auto& [k, v] : values) s += "<key>" + k + "</key><string>" + v + "</string>";
    return s + "</dict></plist>\n";
}

// An executable shell script at `path` with the given body.
inline std::filesystem::path writeScript(const std::filesystem::path& path, const std::string& body) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before its mode becomes 0755.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    return path;
}

// A runner that records what it was asked and answers with a fixed result.
class RecordingRunner final : public AdminScriptRunner {
public:
    explicit RecordingRunner(AdminRunResult answer) : answer_(std::move(answer)) {}
    AdminRunResult run(std::string_view script, std::string_view prompt) const override {
        scripts.emplace_back(script);
        prompts.emplace_back(prompt);
        return answer_;
    }
    // Mutable because run is const; scripts[i] and prompts[i] belong to the same call.
    mutable std::vector<std::string> scripts;
    mutable std::vector<std::string> prompts;

private:
    AdminRunResult answer_;
};

// Every entry below a folder, as paths relative to it, sorted.
inline std::vector<std::string> listTree(const std::filesystem::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    // An error ends the walk without throwing, so a missing root gives an empty list.
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        out.push_back(std::filesystem::relative(it->path(), root).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tessary::test

#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/IMAppRule.h"

namespace tessary {

// The pure pieces of chat-app rules that the scanner and the uninstaller
// share. Nothing here touches the file system; any thread.
namespace IMRuleEvaluator {

// The cache folders an Electron app keeps under its data folder, in order.
inline constexpr std::array<std::string_view, 8> electronCacheDirs = {
    "Cache",     "Code Cache",        "GPUCache",        "Service Worker/CacheStorage",
    "DawnCache", "DawnGraphiteCache", "DawnWebGPUCache", "GPUPersistentCache"};

// The rule's cache globs, followed (for template "electron" with a root)
// by the Electron cache folders under the root.
std::vector<std::string> cacheGlobs(const IMAppRule& rule);

// Whether any never-touch glob matches the absolute path. Globs are used as
// written: one beginning with "~" matches no absolute path.
bool violatesNeverTouch(std::string_view path, const IMAppRule& rule);

// The path before the first "*": the whole glob without a wildcard, else the
// folder that holds the first wildcard ("/a/b/*.log" and "/a/b/foo*/x" give
// "/a/b").
std::string literalPrefix(std::string_view glob);

}  // namespace IMRuleEvaluator
}  // namespace tessary

/*
 * Answers questions about chat-app rules from their text alone: which cache globs apply, whether a
 * path is protected and where the fixed part of a glob ends.
 */
#include "core/rules/IMRuleEvaluator.h"

#include "core/rules/RegexCache.h"
#include "platform/Paths.h"

namespace tessary::IMRuleEvaluator {

std::vector<std::string> cacheGlobs(const IMAppRule& rule) {
    std::vector<std::string> out = rule.cachePaths.value_or(std::vector<std::string>{});
    if (rule.templateName == "electron" && rule.root) {
        for (auto dir : electronCacheDirs) out.push_back(*rule.root + "/" + std::string(dir));
    }
    return out;
}

bool violatesNeverTouch(std::string_view path, const IMAppRule& rule) {
    for (const auto& glob : rule.neverTouch) {
        if (RegexCache::matchesGlob(glob, path)) return true;
    }
    return false;
}

std::string literalPrefix(std::string_view glob) {
    auto star = glob.find('*');
    if (star == std::string_view::npos) return std::string(glob);
    std::string_view before = glob.substr(0, star);
    if (before.ends_with('/')) return std::string(before.substr(0, before.size() - 1));
    return Paths::parent(before);
}

}  // namespace tessary::IMRuleEvaluator

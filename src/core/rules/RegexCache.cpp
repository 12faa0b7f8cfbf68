/*
 * Matches text against globs and patterns, compiling each distinct one once per process. Both
 * entry points go through lookup(), which shares one mutex-guarded map and counter with the
 * compile-count functions.
 */
#include "core/rules/RegexCache.h"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/rules/RuleEvaluator.h"
#include "platform/Regex.h"

namespace tessary::RegexCache {
namespace {

// Part of the key, because the same text compiles differently as a glob and as a pattern.
enum class KeyKind { glob, pattern };
using Key = std::pair<KeyKind, std::string>;

struct Cache {
    std::mutex lock;
    // A null entry records a glob or pattern that failed to compile. The
    // cache never shrinks: rule globs are few and fixed per process.
    std::map<Key, std::shared_ptr<const Regex>, std::less<>> compiled;
    std::int64_t compiles = 0;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

std::shared_ptr<const Regex> lookup(KeyKind kind, std::string_view text) {
    Cache& c = cache();
    // Held while compiling too, so two threads asking for the same new text compile it once.
    std::lock_guard guard(c.lock);
    Key key{kind, std::string(text)};
    if (auto it = c.compiled.find(key); it != c.compiled.end()) return it->second;
    // Counted before the attempt, so a failed compile counts as well, but only the first time.
    ++c.compiles;
    std::string source = kind == KeyKind::glob ? RuleEvaluator::globToRegex(text) : std::string(text);
    std::shared_ptr<const Regex> expr;
    if (auto re = Regex::compile(source)) expr = std::make_shared<const Regex>(std::move(*re));
    c.compiled.emplace(std::move(key), expr);
    // The shared pointer lets callers match after the lock is released.
    return expr;
}

}  // namespace

bool matchesGlob(std::string_view glob, std::string_view text) {
    auto expr = lookup(KeyKind::glob, glob);
    return expr != nullptr && expr->find(text);
}

std::expected<bool, Error> matchesPattern(std::string_view pattern, std::string_view text) {
    auto expr = lookup(KeyKind::pattern, pattern);
    if (expr == nullptr) {
        return std::unexpected(Error::fromErrno(EINVAL, "invalid regular expression", std::string(pattern)));
    }
    return expr->search(text);
}

std::int64_t compileCount() {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    return c.compiles;
}

// Compiled entries stay, so afterwards only texts not seen before raise the count.
void resetCompileCount() {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    c.compiles = 0;
}

}  // namespace tessary::RegexCache

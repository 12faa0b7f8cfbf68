#pragma once

#include <cstdint>
#include <string_view>

namespace tessary {

// The process-wide cache of compiled globs and patterns behind every rule
// matcher. Each distinct glob or pattern is compiled once per process (a
// failure is remembered too); one lock guards lookup, compilation and
// insertion, and the match itself runs outside it on the shared, immutable
// expression. Callable from any thread.
namespace RegexCache {

// Whether the whole text matches the glob (see RuleEvaluator::globToRegex).
bool matchesGlob(std::string_view glob, std::string_view text);

// Whether the pattern occurs anywhere in the text.
bool matchesPattern(std::string_view pattern, std::string_view text);

// Compilations attempted since start or the last reset.
std::int64_t compileCount();
void resetCompileCount();

}  // namespace RegexCache
}  // namespace tessary

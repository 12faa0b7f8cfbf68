#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "platform/Error.h"

namespace tessary {

// The process-wide cache of compiled globs and patterns behind every rule
// matcher. Each distinct glob or pattern is compiled once per process (a
// failure is remembered too); one lock guards lookup, compilation and
// insertion, and the match itself runs outside it on the shared, immutable
// expression. Callable from any thread.
namespace RegexCache {

// Whether the whole text matches the glob (see RuleEvaluator::globToRegex).
bool matchesGlob(std::string_view glob, std::string_view text);

// Whether the pattern occurs anywhere in the text. Fails with EINVAL when
// the pattern does not compile and with ETIMEDOUT when matching ran past the
// time limit (see Regex).
std::expected<bool, Error> matchesPattern(std::string_view pattern, std::string_view text);

// Compilations attempted since start or the last reset.
std::int64_t compileCount();
void resetCompileCount();

}  // namespace RegexCache
}  // namespace tessary

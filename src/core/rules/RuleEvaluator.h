#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/RuleExclude.h"
#include "platform/Error.h"

namespace tessary {

// Exclusion tests of location rules and the translation of path globs into
// regular expressions. Stateless; callable from any thread.
namespace RuleEvaluator {

// Whether one test matches a candidate. Equality, prefix and suffix compare
// Unicode text by canonical equivalence, case-sensitively; a `regex` test
// searches its value anywhere in the text, and one that does not compile
// matches nothing (one that times out: see exclusion()). Name and path are tested exactly as given: no tilde
// expansion, no normalisation of "." or "..".
bool matches(const RuleExclude& test, std::string_view name, std::string_view path);

// Whether any of the tests matches, tried in order. Fails (ETIMEDOUT) when a
// `regex` test ran past its time limit, so that the rule can be reported
// rather than half applied.
std::expected<bool, Error> exclusion(std::string_view name, std::string_view path,
                                     const std::vector<RuleExclude>& tests);

// exclusion() where a test that timed out counts as matching: the candidate
// is left out rather than offered against the rule's intent.
bool isExcluded(std::string_view name, std::string_view path, const std::vector<RuleExclude>& tests);

// "*" runs within one path segment, "**" runs across "/", every other
// character (including "?") is literal. Anchored at both ends.
std::string globToRegex(std::string_view glob);

}  // namespace RuleEvaluator
}  // namespace tessary

#pragma once

#include <string>
#include <vector>

#include "core/rules/RulePack.h"

namespace tessary {

// Faults that a strict decode lets through but that make a rule silently do
// nothing (or the wrong thing): undefined exclusion ids, unknown group
// kinds, patterns that do not compile, never-touch globs written with "~"
// (matched against absolute paths, they would protect nothing). Used by the
// developer tool's validation and by the test of the shipped pack.
namespace RulePackCheck {

// Every fault, each one line naming its place; empty for a sound pack.
std::vector<std::string> faults(const RulePack& pack);

// Patterns (exclusion expressions, filename patterns) that ran past their
// time limit on a short probe text built from their own characters: such a
// pattern backtracks without end on some names, and its rule would fail
// during a scan. Each one line naming its place.
std::vector<std::string> slowPatterns(const RulePack& pack);

}  // namespace RulePackCheck
}  // namespace tessary

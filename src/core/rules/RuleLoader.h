#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/rules/RulePack.h"
#include "core/support/Environment.h"
#include "platform/Error.h"

namespace tessary {

// The process's rule pack: decoded once, on first use, from the resource
// "CleanRules.json", then shared read-only by every scan stage, the chat-app
// scanner, the container attribution and the uninstaller. The first call of
// shared() runs exactly once even when several threads call it together.
namespace RuleLoader {

// The shared pack. Never fails: when the resource is missing or unreadable
// the failure is logged and kept for sharedLoadFailure(), and the process
// goes on with an empty pack, so every rule-driven stage finds nothing
// rather than the app stopping.
const RulePack& shared();

// The failure of the shared pack's load, for a notice to the user and the
// crash-report layer; nothing when it loaded (or has not been asked for yet).
std::optional<Error> sharedLoadFailure();

// "CleanRules.json" in the resource folder.
std::filesystem::path resourcePath(const Environment& env = Environment::fromMachine());

// Reads and strictly decodes one rule-pack file; the error names the first
// fault. Used by shared() and by the developer tool's validation.
[[nodiscard]] std::expected<RulePack, Error> load(const std::filesystem::path& file);

// The empty pack that stands in after a failed load.
RulePack emptyPack();

using FailureReport = std::function<void(const Error&)>;

// load(), or the empty pack after telling `report` why; what shared() does
// with the system log as the report.
RulePack loadOrEmpty(const std::filesystem::path& file, const FailureReport& report,
                     std::optional<Error>* failure = nullptr);

}  // namespace RuleLoader
}  // namespace tessary

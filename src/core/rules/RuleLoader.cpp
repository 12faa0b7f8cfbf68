#include "core/rules/RuleLoader.h"

#include "core/support/SystemLog.h"
#include "platform/AtomicFile.h"

namespace tessary::RuleLoader {
namespace {

// The shipped pack is well under a megabyte; the cap only guards against a
// wrong file taking the memory.
constexpr std::size_t kMaxPackBytes = 64 * 1024 * 1024;

struct Shared {
    RulePack pack;
    std::optional<Error> failure;
};

// The crash-report layer sits above the engines: the application asks for
// sharedLoadFailure() and reports it there.
void reportFailure(const Error& error) {
    SystemLog::sink()(LogLevel::error, "RuleLoader", "rule pack not loaded: " + error.describe());
}

const Shared& sharedState() {
    static const Shared state = [] {
        Shared s;
        s.pack = loadOrEmpty(resourcePath(), reportFailure, &s.failure);
        return s;
    }();
    return state;
}

}  // namespace

const RulePack& shared() { return sharedState().pack; }

std::optional<Error> sharedLoadFailure() { return sharedState().failure; }

std::filesystem::path resourcePath(const Environment& env) { return env.resources / "CleanRules.json"; }

std::expected<RulePack, Error> load(const std::filesystem::path& file) {
    auto text = AtomicFile::read(file, kMaxPackBytes);
    if (!text) return std::unexpected(text.error());
    auto pack = RulePack::parse(*text);
    if (!pack) return std::unexpected(Error::other("rule pack is unreadable: " + pack.error().message, file.string()));
    return std::move(*pack);
}

RulePack emptyPack() { return RulePack{}; }

RulePack loadOrEmpty(const std::filesystem::path& file, const FailureReport& report, std::optional<Error>* failure) {
    auto loaded = load(file);
    if (loaded) return std::move(*loaded);
    if (failure != nullptr) *failure = loaded.error();
    if (report) report(loaded.error());
    return emptyPack();
}

}  // namespace tessary::RuleLoader

/*
 * Decides where the deep report is kept, and loads and saves it whole. The factory functions
 * choose the folder from the environment variables and launch arguments; load and save then work
 * only with the path the store was given. Loading folds its failures into an empty result, while
 * saving returns the error of the step that failed. Saving encodes the whole text before it
 * touches the disk.
 */
#include "core/insights/DeepSessionStore.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "platform/AtomicFile.h"

extern char** environ;

namespace tessary {
namespace {

// A report names a few hundred folders and their verdicts at most.
constexpr std::size_t kMaxReportBytes = 64u << 20;

// Matches whole arguments only: "--flag=1" does not count as "--flag".
bool hasArgument(const std::vector<std::string>& arguments, std::string_view a) {
    return std::find(arguments.begin(), arguments.end(), a) != arguments.end();
}

std::map<std::string, std::string> processVariables() {
    std::map<std::string, std::string> out;
    // The array itself can be null, for instance after clearenv, so it is checked as well as its
    // entries.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view kv(*e);
        const auto eq = kv.find('=');
        if (eq == std::string_view::npos) continue;
        // Splits at the first '=', so "A=b=c" gives "A" and "b=c". When a name occurs twice,
        // emplace keeps the first value.
        out.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
    }
    return out;
}

}  // namespace

std::filesystem::path DeepSessionStore::applicationFolder(const Environment& env) {
    return env.dataHome / TESSARY_BUNDLE_ID;
}

bool DeepSessionStore::needsIsolation(const std::map<std::string, std::string>& variables,
                                      const std::vector<std::string>& arguments) {
    if (variables.contains("TESSARY_TEST_RUN")) return true;
    if (hasArgument(arguments, "--deep-report-ui-preview") || hasArgument(arguments, "--quick-clean-ui-preview"))
        return true;
    return hasArgument(arguments, "--deep-analysis-smoke") && variables.contains("MORVANTA_DEEP_SMOKE_SCAN");
}

bool DeepSessionStore::usesIsolatedStorage(const std::vector<std::string>& arguments) {
    return needsIsolation(processVariables(), arguments);
}

DeepSessionStore DeepSessionStore::scopedDefault(const Environment& env,
                                                 const std::map<std::string, std::string>& variables,
                                                 const std::vector<std::string>& arguments) {
    std::filesystem::path folder;
    if (needsIsolation(variables, arguments)) {
        // The error_code overload does not throw for an unusable temporary folder, which lets the
        // fallback below take over.
        std::error_code ec;
        auto tmp = std::filesystem::temp_directory_path(ec);
        if (ec) tmp = "/tmp";
        // A second call gives another folder, so a run that wants to read back what it saved must
        // keep using the same store.
        folder = tmp / ("morvanta-isolated-report-" + Uuid::random().text());
    } else {
        folder = applicationFolder(env);
    }
    return DeepSessionStore(folder / "deep-report.json");
}

DeepSessionStore DeepSessionStore::makeDefault(const Environment& env, const std::vector<std::string>& arguments) {
    return scopedDefault(env, processVariables(), arguments);
}

std::optional<DeepSession> DeepSessionStore::load() const {
    // The limit passed is 64 x 1,048,576 = 67,108,864 bytes.
    auto bytes = AtomicFile::read(url_, kMaxReportBytes);
    if (!bytes) return std::nullopt;
    auto session = Json::parse<DeepSession>(*bytes);
    if (!session) return std::nullopt;
    return std::move(*session);
}

std::expected<void, Error> DeepSessionStore::save(const DeepSession& session) const {
    std::string text;
    try {
        const Json::Value doc = Json::write(session);
        // JSON has no form for NaN or infinity. Refusing here, before any write, leaves the
        // earlier file as it was.
        if (!Json::allNumbersFinite(doc)) return std::unexpected(Error::other("a number in the report is not finite"));
        text = Json::dump(doc);
    } catch (const std::exception& e) {
        return std::unexpected(Error::other(std::string("cannot encode the report: ") + e.what()));
    }
    std::error_code ec;
    // The return value is false for a folder that already exists, so only ec tells whether the
    // call failed.
    std::filesystem::create_directories(url_.parent_path(), ec);
    if (ec) return std::unexpected(Error::fromErrno(ec.value(), "create folder", url_.parent_path().string()));
    if (auto w = AtomicFile::write(url_, text, {.privateMode = true}); !w) return std::unexpected(w.error());
    // The new file is made private already; set the bits anyway, whatever
    // the file system gave it.
    if (::chmod(url_.c_str(), 0600) != 0) return std::unexpected(Error::fromErrno(errno, "chmod", url_.string()));
    return {};
}

}  // namespace tessary

#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/insights/DeepSession.h"
#include "core/support/Environment.h"
#include "platform/Error.h"

namespace tessary {

// Reader and writer of the AI report file "deep-report.json". A value that
// names the file; every call reads or writes the whole file on the caller's
// thread (the application state calls it from the main thread, one call at
// a time). Test and preview runs get a fresh temporary folder instead, so
// that they never touch the user's real report.
class DeepSessionStore {
public:
    explicit DeepSessionStore(std::filesystem::path url) : url_(std::move(url)) {}

    // The store for this process: scopedDefault over the process's
    // environment variables and the given launch arguments.
    static DeepSessionStore makeDefault(const Environment& env, const std::vector<std::string>& arguments = {});

    // In an isolated run (needsIsolation) the folder is
    // <temp>/morvanta-isolated-report-<fresh UUID>, new for every call;
    // otherwise the program's folder in the user's data folder,
    // <dataHome>/<bundle identifier>, beside the last-scan snapshot. The file
    // is "deep-report.json" in that folder. Nothing is created on disk here.
    static DeepSessionStore scopedDefault(const Environment& env, const std::map<std::string, std::string>& variables,
                                          const std::vector<std::string>& arguments);

    // True under the test suites (TESSARY_TEST_RUN set, any value), with
    // "--deep-report-ui-preview" or "--quick-clean-ui-preview", or with
    // "--deep-analysis-smoke" together with MORVANTA_DEEP_SMOKE_SCAN.
    static bool needsIsolation(const std::map<std::string, std::string>& variables,
                               const std::vector<std::string>& arguments);

    // needsIsolation for this process.
    static bool usesIsolatedStorage(const std::vector<std::string>& arguments = {});

    // <dataHome>/<bundle identifier>: where the report, the last-scan
    // snapshot and the scan history live in a normal run.
    static std::filesystem::path applicationFolder(const Environment& env);

    const std::filesystem::path& url() const { return url_; }

    // The stored report, or nothing when the file is missing, unreadable or
    // not a valid report (left untouched; the next save replaces it).
    std::optional<DeepSession> load() const;

    // Writes the report atomically, creating the folder, and leaves the file
    // with mode 0600. On failure the earlier file, if any, is intact (except
    // when only the final mode change failed).
    [[nodiscard]] std::expected<void, Error> save(const DeepSession& session) const;

private:
    std::filesystem::path url_;
};

}  // namespace tessary

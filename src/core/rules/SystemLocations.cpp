/*
 * Holds the logic behind the system locations: it builds the set of root folders and tests file
 * names against the glob patterns. Roots::of() builds on under(), which moves the default paths
 * below another root, and then adds the journal tool. The name tests share one fnmatch helper,
 * except the one for archived journals, which looks at "@" and the suffix.
 */
#include "core/rules/SystemLocations.h"

#include <fnmatch.h>
#include <algorithm>
#include <span>

namespace tessary::SystemLocations {
namespace {

bool matchesAny(std::span<const std::string_view> patterns, std::string_view name) {
    // fnmatch needs null-terminated text, which a string_view does not promise, hence the copies.
    const std::string n(name);
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](std::string_view p) { return ::fnmatch(std::string(p).c_str(), n.c_str(), 0) == 0; });
}

}  // namespace

const Roots& Roots::system() {
    static const Roots roots;
    return roots;
}

Roots Roots::under(const std::filesystem::path& root) {
    Roots r;
    std::string base = root.lexically_normal().string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/" || base.empty()) return r;
    // With root "/tmp/fix/", caches becomes "/tmp/fix/Library/Caches". A path field left out of
    // this list would still point at the real system.
    for (std::string* field : {&r.caches, &r.logs, &r.varLog, &r.launchAgents, &r.launchDaemons, &r.unifiedLog,
                               &r.packageDownloads, &r.rotatedLogs, &r.journal, &r.coreDumps}) {
        *field = base + *field;
    }
    return r;
}

Roots Roots::of(const Environment& env) {
    Roots r = under(env.systemRoot.empty() ? std::filesystem::path("/") : env.systemRoot);
    r.journalTool = env.tool("journalctl").string();
    return r;
}

bool isLogFileName(std::string_view name) { return matchesAny(logFilePatterns, name); }

bool isRotatedLogName(std::string_view name) { return matchesAny(rotatedLogPatterns, name); }

bool isPackageDownloadName(std::string_view name) {
    return matchesAny(std::span<const std::string_view>(&packageDownloadPattern, 1), name);
}

bool isCoreDumpName(std::string_view name) {
    return matchesAny(std::span<const std::string_view>(&coreDumpPattern, 1), name);
}

bool isArchivedJournalName(std::string_view name) {
    return name.find('@') != std::string_view::npos && (name.ends_with(".journal") || name.ends_with(".journal~"));
}

}  // namespace tessary::SystemLocations

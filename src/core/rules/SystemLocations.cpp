#include "core/rules/SystemLocations.h"

#include <fnmatch.h>

namespace tessary::SystemLocations {

const AdminRoots& AdminRoots::system() {
    static const AdminRoots roots;
    return roots;
}

AdminRoots AdminRoots::under(const std::filesystem::path& root) {
    AdminRoots r;
    std::string base = root.lexically_normal().string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/" || base.empty()) return r;
    for (std::string* field : {&r.caches, &r.logs, &r.varLog, &r.launchAgents, &r.launchDaemons, &r.unifiedLog}) {
        *field = base + *field;
    }
    return r;
}

bool isLogFileName(std::string_view name) {
    std::string n(name);
    for (std::string_view pattern : logFilePatterns) {
        if (::fnmatch(std::string(pattern).c_str(), n.c_str(), 0) == 0) return true;
    }
    return false;
}

}  // namespace tessary::SystemLocations

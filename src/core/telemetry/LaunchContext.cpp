/*
 * Turns the `environ` block and the NUL-separated /proc/self/cmdline of the running process into
 * one snapshot, which the two lookups then search by exact match.
 */
#include "core/telemetry/LaunchContext.h"

#include <algorithm>
#include <fstream>
#include <iterator>

extern char** environ;

namespace tessary {

LaunchContext LaunchContext::fromProcess() {
    LaunchContext ctx;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        // Cut at the first '=', so "A=b=c" gives A the value "b=c"; emplace keeps the first entry
        // when a name repeats.
        ctx.environment.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    bool first = true;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        if (!first) ctx.arguments.push_back(all.substr(start, end - start));
        first = false;
        start = end + 1;
    }
    return ctx;
}

bool LaunchContext::hasArgument(std::string_view argument) const {
    return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

// The pointer leads into the map and holds only while that entry exists; null tells an unset name
// from an empty value.
const std::string* LaunchContext::variable(std::string_view name) const {
    auto it = environment.find(name);
    return it == environment.end() ? nullptr : &it->second;
}

}  // namespace tessary

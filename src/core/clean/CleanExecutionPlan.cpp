#include "core/clean/CleanExecutionPlan.h"

#include <string>

namespace tessary::CleanExecutionPlan {
namespace fs = std::filesystem;
namespace {

bool isSimulatorItem(const ScanItem& item) { return item.runtimeID.has_value() || item.deviceID.has_value(); }

// The path standardized and with its symbolic links resolved as far as it
// exists, without a trailing separator.
std::string resolvedPath(const fs::path& p) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(p, ec);
    if (ec) resolved = p.lexically_normal();
    std::string s = resolved.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::vector<std::string> pathsOf(const ScanItem& item) {
    std::vector<std::string> out{resolvedPath(item.url.path)};
    for (const FileUrl& extra : item.extraURLs) out.push_back(resolvedPath(extra.path));
    return out;
}

bool inside(const std::string& inner, const std::string& outer) {
    if (outer == "/") return inner.size() > 1 && inner.front() == '/';
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

bool overlaps(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (const std::string& p : a) {
        for (const std::string& q : b) {
            if (p == q || inside(p, q) || inside(q, p)) return true;
        }
    }
    return false;
}

// What one item removes, and what must still be there when it is removed:
// a duplicate's kept copy. A wave never removes what another member of it
// relies on, so that the kept copy cannot vanish between the duplicate's
// check and its removal.
struct Footprint {
    std::vector<std::string> removes;
    std::vector<std::string> relies;

    bool conflicts(const Footprint& other) const {
        return overlaps(removes, other.removes) || overlaps(relies, other.removes) || overlaps(removes, other.relies);
    }
};

Footprint footprintOf(const ScanItem& item) {
    Footprint f{pathsOf(item), {}};
    if (item.keptURL) f.relies.push_back(resolvedPath(item.keptURL->path));
    return f;
}

}  // namespace

std::vector<std::size_t> adminIndices(std::span<const ScanItem> items) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].adminCleanup) out.push_back(i);
    }
    return out;
}

std::vector<Wave> waves(std::span<const ScanItem> items, int limit) {
    const std::size_t effective = limit >= 2 ? static_cast<std::size_t>(limit) : 1;
    std::vector<Wave> done;
    Wave current;
    std::vector<Footprint> currentFootprints;
    auto close = [&] {
        if (current.empty()) return;
        done.push_back(std::move(current));
        current.clear();
        currentFootprints.clear();
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ScanItem& item = items[i];
        if (item.adminCleanup) continue;
        const bool simulator = isSimulatorItem(item);
        Footprint footprint = footprintOf(item);
        if (!current.empty()) {
            bool conflict = simulator || current.size() >= effective;
            for (std::size_t m = 0; !conflict && m < currentFootprints.size(); ++m)
                conflict = footprint.conflicts(currentFootprints[m]);
            if (conflict) close();
        }
        current.push_back(i);
        currentFootprints.push_back(std::move(footprint));
        if (simulator) close();
    }
    close();
    return done;
}

}  // namespace tessary::CleanExecutionPlan

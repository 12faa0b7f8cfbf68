#include "core/clean/CleanExecutionPlan.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "core/support/Json.h"
#include "core/support/Uuid.h"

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

// For every item, whether it repeats an earlier one.
std::vector<bool> repeats(std::span<const ScanItem> items) {
    std::vector<bool> out(items.size(), false);
    std::unordered_set<std::string> ids, forms;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const bool newId = ids.insert(items[i].id.text()).second;
        const bool newForm = forms.insert(toJson(items[i]).dump()).second;
        out[i] = !newId || !newForm;
    }
    return out;
}

// The order in which the non-administrator items run: item order, except
// that a duplicate whose kept copy a later item removes follows the last
// such item.
std::vector<std::size_t> runOrder(std::span<const ScanItem> items, const std::vector<bool>& repeated) {
    std::vector<std::vector<std::string>> removes(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) removes[i] = pathsOf(items[i]);
    // after[j]: the duplicates that wait for item j.
    std::vector<std::vector<std::size_t>> after(items.size());
    std::vector<bool> deferred(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (repeated[i] || items[i].adminCleanup || !items[i].keptURL) continue;
        const std::string kept = resolvedPath(items[i].keptURL->path);
        for (std::size_t j = items.size(); j-- > i + 1;) {
            if (repeated[j] || items[j].adminCleanup) continue;
            bool holdsKept = false;
            for (const std::string& p : removes[j]) holdsKept = holdsKept || p == kept || inside(kept, p);
            if (holdsKept) {
                after[j].push_back(i);
                deferred[i] = true;
                break;
            }
        }
    }
    std::vector<std::size_t> order;
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (repeated[i] || items[i].adminCleanup || deferred[i]) continue;
        // A duplicate placed after its item may itself hold back others.
        pending.push_back(i);
        while (!pending.empty()) {
            const std::size_t index = pending.back();
            pending.pop_back();
            order.push_back(index);
            pending.insert(pending.end(), after[index].rbegin(), after[index].rend());
        }
    }
    return order;
}

}  // namespace

std::vector<std::size_t> adminIndices(std::span<const ScanItem> items) {
    const auto repeated = repeats(items);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].adminCleanup && !repeated[i]) out.push_back(i);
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
    for (std::size_t i : runOrder(items, repeats(items))) {
        const ScanItem& item = items[i];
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
    for (Wave& wave : done) std::sort(wave.begin(), wave.end());
    return done;
}

}  // namespace tessary::CleanExecutionPlan

#include "core/i18n/TildePath.h"

namespace tessary {

std::string tildePath(const std::filesystem::path& path, const std::filesystem::path& home) {
    const std::string p = path.string();
    std::string h = home.string();
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    // A plain text prefix would turn "/home/anna" into "~a" for the home
    // folder "/home/ann": the home folder must end where a component ends.
    if (h.empty() || h == "/" || p.compare(0, h.size(), h) != 0) return p;
    if (p.size() == h.size()) return "~";
    if (p[h.size()] != '/') return p;
    std::string out(1, '~');
    out.append(p, h.size());
    return out;
}

}  // namespace tessary

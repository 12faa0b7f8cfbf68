#include "platform/MountTable.h"

#include <fstream>
#include <sstream>

namespace tessary::MountTable {
namespace {

// The kernel writes space, tab, line feed and backslash in paths as a
// backslash and three octal digits.
std::string decoded(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace

std::vector<Mount> parse(const std::string& mountinfo) {
    std::vector<Mount> mounts;
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        // id, parent id, major:minor, root, mount point, ...
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
        mounts.push_back(Mount{decoded(root), decoded(mountPoint)});
    }
    return mounts;
}

std::vector<Mount> current(const std::filesystem::path& table) {
    std::ifstream in(table);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

}  // namespace tessary::MountTable

/*
 * Creates a uniquely named folder, fills it with fixture files on request and deletes it in the
 * destructor. Paths given to the writers are relative to that folder, and missing parents are made
 * on the way.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tessary::test {
namespace fs = std::filesystem;

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const fs::path& parent) {
    std::string tmpl = (parent / "tessary-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a mutable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = fs::path(buf.data());
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests make folders unreadable on purpose; give them back before removal.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links; without the second test a link to a folder would change
        // permissions outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // Walks again now that the top folder is open, then removes. A failed removal is tried up to
    // three times, after which the error is dropped, as a destructor must not throw.
    for (int pass = 0; pass < 3; ++pass) {
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
        ec.clear();
        fs::remove_all(path_, ec);
        if (!ec) break;
    }
}

fs::path TempDir::write(std::string_view rel, std::string_view content) const {
    fs::path p = path_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return p;
}

fs::path TempDir::writeSized(std::string_view rel, std::uintmax_t size) const {
    fs::path p = path_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    std::string chunk(64 * 1024, 'x');
    while (size > 0) {
        // A size of 150000 is written as 65536 + 65536 + 18928 bytes; 0 leaves an empty file.
        auto n = static_cast<std::streamsize>(std::min<std::uintmax_t>(size, chunk.size()));
        out.write(chunk.data(), n);
        size -= static_cast<std::uintmax_t>(n);
    }
    return p;
}

fs::path TempDir::mkdir(std::string_view rel) const {
    fs::path p = path_ / rel;
    fs::create_directories(p);
    return p;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace tessary::test

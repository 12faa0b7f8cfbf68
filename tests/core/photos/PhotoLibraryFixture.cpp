/*
 * Gives photo library tests a throwaway home directory, with HOME and XDG_DATA_HOME pointed into
 * it. The home is shared by the whole process, while each fixture gets its own numbered picture
 * root and index path inside it. Tests write images under that root, open a library with the
 * matching options, then read the resulting files back.
 */
#include "PhotoLibraryFixture.h"

#include <glib.h>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "PhotoFixtures.h"
#include "platform/image/ImageCodec.h"

namespace tessary::test {
namespace fs = std::filesystem;

namespace {
struct FixtureHome {
    TempDir dir;
    FixtureHome() {
        dir.mkdir("home/.local/share");
        ::setenv("HOME", (dir.path() / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir.path() / "home/.local/share").c_str(), 1);
    }
};
int gCounter = 0;
}  // namespace

// The function-local static sets the environment on the first call and keeps the directory until
// process exit.
const TempDir& LibraryFixture::home() {
    static FixtureHome h;
    return h.dir;
}

// GLib caches the user data directory on first use, so this is false if something queried it
// before home() changed the environment.
bool LibraryFixture::usesFixtureTrash() {
    return fs::path(g_get_user_data_dir()) == home().path() / "home/.local/share";
}

LibraryFixture::LibraryFixture() {
    // Pre-increment makes the first fixture use Pictures1 and index1.json.
    const std::string n = std::to_string(++gCounter);
    root_ = home().mkdir("home/Pictures" + n);
    index_ = home().path() / ("home/.local/share/Tessary/PhotoLibrary/index" + n + ".json");
}

fs::path LibraryFixture::trash() const { return home().path() / "home/.local/share/Trash"; }

PhotoFolderLibrary::Options LibraryFixture::options() const {
    Environment env;
    env.home = home().path() / "home";
    env.dataHome = home().path() / "home/.local/share";
    auto o = PhotoFolderLibrary::defaultOptions(env, root_);
    // Replaces the default index so fixtures sharing this home don't share an index.
    o.indexFile = index_;
    return o;
}

fs::path LibraryFixture::writeJpeg(std::string_view rel, const Image& image, std::string_view when, int quality,
                                   double latitude, double longitude) const {
    auto bytes = ImageCodec::encodeJpeg(image, quality, {exifBlock(1, std::string(when), latitude, longitude), {}});
    return writeBytes(rel, *bytes);
}

fs::path LibraryFixture::writeBytes(std::string_view rel, std::string_view bytes) const {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the data is flushed before the
    // path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

std::vector<std::string> LibraryFixture::files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_))
        if (!e.is_directory()) out.push_back(fs::relative(e.path(), root_).string());
    // Directory iteration order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

// A file that can't be opened yields an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace tessary::test

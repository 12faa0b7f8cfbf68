#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "core/support/Json.h"
#include "support/TempDir.h"

namespace tessary {
namespace CliPhotosTest {

namespace fs = std::filesystem;

// The index files of the photo library below a data folder.
std::vector<fs::path> indexFiles(const fs::path& dataHome) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dataHome / "Tessary/PhotoLibrary", ec)) out.push_back(e.path());
    return out;
}

// A truncated photo index is kept aside, not silently replaced: the tool
// says where on its error output, the copy holds the truncated bytes, and
// the listing goes on with a new index.
TEST(CliPhotos, ATruncatedIndexIsKeptAsideAndSaidSo) {
    test::TempDir tmp;
    tmp.write("home/Pictures/a.jpg", "not much of a picture");
    tmp.write("home/Pictures/b.jpg", "nor this one");
    const std::vector<std::string> list = {
        "photos", "list", "--home", (tmp / "home").string(), "--library", (tmp / "home/Pictures").string()};
    const auto first = test::runCli(list);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err.find("kept aside"), std::string::npos) << first.err;
    const auto indexes = indexFiles(tmp / "home/.local/share");
    ASSERT_EQ(indexes.size(), 1u);
    const fs::path index = indexes.front();
    const std::string whole = test::readFile(index);
    const std::string truncated = whole.substr(0, whole.size() / 2);
    tmp.write(fs::relative(index, tmp.path()).string(), truncated);

    const auto second = test::runCli(list);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    auto listed = Json::parseText(second.out);
    ASSERT_TRUE(listed && listed->is_array()) << second.out;
    EXPECT_EQ(listed->size(), 2u);
    const auto after = indexFiles(tmp / "home/.local/share");
    ASSERT_EQ(after.size(), 2u);
    const fs::path aside = after[0] == index ? after[1] : after[0];
    EXPECT_NE(second.err.find("kept aside as " + aside.string()), std::string::npos) << second.err;
    EXPECT_EQ(test::readFile(aside), truncated);
    EXPECT_TRUE(Json::parseText(test::readFile(index)).has_value());
}

}  // namespace CliPhotosTest
}  // namespace tessary

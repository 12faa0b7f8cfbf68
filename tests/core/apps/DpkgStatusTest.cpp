#include "core/apps/DpkgStatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "support/BoundedRun.h"
#include "support/TempDir.h"

namespace tessary {
namespace DpkgStatusTest {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A file of `size` bytes that takes no room on the disk: zeros, one line.
void sparse(const fs::path& file, std::uintmax_t size) {
    write(file, "");
    fs::resize_file(file, size);
}

std::string records(int count, const std::string& extra) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "Package: p" + std::to_string(i) + "\nStatus: install ok installed\n" + extra;
    return text;
}

// The database is outside input: a status file or file lists grown huge are
// read in bounded memory and end soon, whatever their shape.
TEST(DpkgStatusTest, HugeDatabasesAreReadInBoundedMemoryAndTime) {
    test::TempDir t;
    struct Case {
        const char* what;
        std::function<void(const fs::path& root)> make;
        std::function<bool(const Environment& env)> read;  // whether the result is the one expected
    };
    const auto owners = [](const Environment& env) {
        DpkgStatus::Allowance allowance;
        return DpkgStatus::owners(env, {"/usr/bin/calc"}, allowance).size() <= 1;
    };
    const Case cases[] = {
        {"a 60 MB file list of newlines",
         [](const fs::path& root) { write(root / "var/lib/dpkg/info/blank.list", std::string(60u << 20, '\n')); },
         owners},
        {"2,000 file lists of 64 MiB",
         [](const fs::path& root) {
             for (int i = 0; i < 2000; ++i)
                 sparse(root / ("var/lib/dpkg/info/p" + std::to_string(i) + ".list"), 64u << 20);
         },
         owners},
        {"a 60 MB status of relation lists",
         [](const fs::path& root) {
             std::string relations = "Depends: a";
             while (relations.size() < 2000) relations += ", a | b";
             write(root / "var/lib/dpkg/status", "Package: calc\nStatus: install ok installed\nDepends: calc-bin\n\n" +
                                                     records(30'000, relations + "\n\n"));
         },
         [](const Environment& env) {
             DpkgStatus::Allowance allowance;
             const auto db = DpkgStatus::installed(env, allowance);
             return db.contains("calc") && db.at("calc").depends.size() == 1 && db.size() <= 50'001;
         }},
        {"a 250 MB status file", [](const fs::path& root) { sparse(root / "var/lib/dpkg/status", 250u << 20); },
         [](const Environment& env) {
             DpkgStatus::Allowance allowance;
             return DpkgStatus::installed(env, allowance).empty();
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        Environment env;
        env.systemRoot = t / ("root" + std::to_string(n++));
        c.make(env.systemRoot);
        const auto outcome = test::boundedRun([&] { return c.read(env) ? 0 : 1; }, 60);
        EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << c.what << ": " << outcome.peakGrowthBytes;
        EXPECT_EQ(outcome.result, 0) << c.what;
        fs::remove_all(env.systemRoot);
    }
}

// The lists are read as a stream: a path is found across the reads' seams
// and after a line too long to be a path, and nothing more is read once the
// listing's allowance is spent or it is asked to stop.
TEST(DpkgStatusTest, FileListsAreStreamedWithinTheListingsAllowance) {
    test::TempDir t;
    Environment env;
    env.systemRoot = t / "root";
    const fs::path info = env.systemRoot / "var/lib/dpkg/info";
    write(info / "calc-bin:amd64.list", "/.\n" + std::string(65530, 'x') + "\n/usr/bin/calc\n" +
                                            std::string(100'000, 'y') + "\n/usr/bin/calc-engine");
    write(info / "hello.list", std::string(65533, '\n') + "/usr/bin/hello\n/usr/share/hello");
    const std::vector<std::string> wanted{"/usr/bin/calc", "/usr/bin/calc-engine", "/usr/bin/hello",
                                          "/usr/share/hello"};
    DpkgStatus::Allowance plenty;
    EXPECT_EQ(DpkgStatus::owners(env, wanted, plenty),
              (std::map<std::string, std::string>{{"/usr/bin/calc", "calc-bin"},
                                                  {"/usr/bin/calc-engine", "calc-bin"},
                                                  {"/usr/bin/hello", "hello"},
                                                  {"/usr/share/hello", "hello"}}));
    EXPECT_FALSE(plenty.spent());

    DpkgStatus::Allowance fewBytes({}, 1000);
    EXPECT_TRUE(DpkgStatus::owners(env, wanted, fewBytes).empty());
    EXPECT_TRUE(fewBytes.spent());
    std::stop_source stop;
    stop.request_stop();
    DpkgStatus::Allowance stopped(stop.get_token());
    EXPECT_TRUE(DpkgStatus::owners(env, wanted, stopped).empty());
}

// An "Installed-Size" too large to count in bytes is no size, and the sizes
// of the parts that stay add up without wrapping round.
TEST(DpkgStatusTest, InstalledSizesNeverOverflow) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::pair<std::string, std::int64_t> table[] = {
        {"100", 102'400},
        {" 12 ", 12'288},
        {"9007199254740991", kMax - 1023},  // the largest whole KiB
        {"9007199254740992", 0},
        {"99999999999999999999", 0},
        {"-5", 0},
        {"many", 0},
        {"", 0},
    };
    for (const auto& [text, bytes] : table) EXPECT_EQ(DpkgStatus::installedBytes(text), bytes) << text;

    const auto db = DpkgStatus::parse(
        "Package: big\nStatus: install ok installed\nInstalled-Size: 99999999999999999999\n"
        "Depends: big-a, big-b\n\n"
        "Package: big-a\nStatus: install ok installed\nSource: big\nInstalled-Size: 9007199254740991\n\n"
        "Package: big-b\nStatus: install ok installed\nSource: big\nInstalled-Size: 9007199254740991\n");
    EXPECT_EQ(db.at("big").installedBytes, 0);
    const auto staying = DpkgStatus::stayingParts(db, "big");
    EXPECT_EQ(staying.packages, (std::vector<std::string>{"big-a", "big-b"}));
    EXPECT_EQ(staying.bytes, kMax);
}

}  // namespace DpkgStatusTest
}  // namespace tessary

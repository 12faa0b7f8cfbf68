#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessary::test {

// Builds small Mach-O images in memory for the signature reader and the
// identity evidence tests: one thin image with optional code directory and
// entitlements, or a universal file of several thin images.
struct MachOImage {
    bool is64 = true;
    bool bigEndian = false;
    bool codeSignatureCommand = true;           // LC_CODE_SIGNATURE present
    bool codeDirectory = true;                  // a code directory blob in the signature
    std::optional<std::string> entitlements{};  // XML plist text

    std::vector<unsigned char> build() const;
};

std::vector<unsigned char> buildFat(const std::vector<std::vector<unsigned char>>& slices, bool wide = false);

// An entitlements plist naming the application groups.
std::string entitlementsWithGroups(const std::vector<std::string>& groups);

}  // namespace tessary::test

namespace tessary::test {

class TempDir;

// Writes an app-like bundle at `rel` below the temporary folder: an XML
// Info.plist with the identifier and executable name, and, when `image` is
// given, the executable built from it.
std::filesystem::path writeBundle(const TempDir& dir, const std::string& rel, const std::optional<std::string>& id,
                                  const std::optional<MachOImage>& image, const std::string& executable = "main");

}  // namespace tessary::test

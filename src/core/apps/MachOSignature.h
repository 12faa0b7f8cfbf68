#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/Error.h"

namespace tessary {

// What the embedded code signature of one executable declares. Nothing here
// is verified: the reader only says whether a signature block with a code
// directory is present and what its entitlements name, which is all the
// identity evidence of installed applications needs.
struct CodeSignature {
    // True when every architecture of the executable carries a signature
    // block with a code directory (ad-hoc signatures included). A universal
    // binary with one unsigned slice counts as unsigned.
    bool hasCodeDirectory = false;
    // The application-group identifiers of the entitlements, in the order the
    // entitlements list them (slices joined in slice order). Empty when the
    // entitlement is absent or is not a list of texts.
    std::vector<std::string> applicationGroups{};

    bool operator==(const CodeSignature&) const = default;
};

// Own reader of the code-signature block of Mach-O executables, thin (32 and
// 64 bit, either byte order) and universal ("fat", 32 and 64-bit tables).
// Stateless; safe on any thread. Every offset and length read from the file is
// bounds-checked, so a truncated or hostile file gives an error, never a read
// outside the file or an unbounded allocation.
namespace MachOSignature {

// Reads the executable at `path` (following a symbolic link, as a loader
// would). An unsigned but well-formed executable gives a value with
// `hasCodeDirectory` false; an unreadable file, a file that is not Mach-O or a
// malformed structure gives an error.
[[nodiscard]] std::expected<CodeSignature, Error> read(const std::filesystem::path& path);

// The same on bytes already in memory.
[[nodiscard]] std::expected<CodeSignature, Error> parse(std::span<const unsigned char> bytes);

// Application groups named by an entitlements property list (XML or binary):
// the elements of "com.apple.security.application-groups" when it is a list
// of texts, otherwise none.
[[nodiscard]] std::vector<std::string> applicationGroups(std::span<const unsigned char> entitlementsPlist);

}  // namespace MachOSignature
}  // namespace tessary

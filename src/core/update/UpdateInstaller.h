#pragma once

#include <expected>
#include <filesystem>
#include <stop_token>

#include "core/update/UpdateError.h"

namespace tessary {

// Puts a verified update archive (a gzip-compressed tar whose entries are
// paths below the installation folder, "bin/tessary", "share/tessary/...")
// in place over the installation folder. The archive is unpacked into a
// private folder inside the installation folder (the same file system), every
// entry is checked to be a plain folder or file, and each file is then
// renamed over its old copy, so a running program keeps its open files and
// the new version runs from the next start. Runs on the caller's thread.
namespace UpdateInstaller {

struct Request {
    std::filesystem::path archive;
    std::filesystem::path prefix;
    std::filesystem::path tarTool;
};

// A folder the user may not write gives readOnlyInstallation with the errno
// as its cause; a refused write while files are moved gives fileCopyFailure
// with the errno; an unreadable archive or an entry that is not a plain file
// or folder (a link, a device) gives installationFailed and changes nothing.
[[nodiscard]] std::expected<void, UpdateError> install(const Request& request, std::stop_token stop = {});

}  // namespace UpdateInstaller
}  // namespace tessary

/*
 * Installs an update archive over an existing installation folder. The archive is unpacked into a
 * private staging folder inside that folder, every unpacked entry is checked, and only then are
 * entries moved to their final places one by one. Nothing outside staging changes until the whole
 * listing has passed. A stop request takes effect during unpacking; once the moves begin they are
 * not interrupted by it.
 */
#include "core/update/UpdateInstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/PrivateTempDir.h"
#include "platform/ProcessRunner.h"

namespace tessary::UpdateInstaller {
namespace fs = std::filesystem;
namespace {

// A nonzero err adds a POSIX cause with the same text, which lets the failure classification see
// the errno: EACCES under any updater code can still be read as a permission failure.
std::unexpected<UpdateError> failed(UpdateError::Code code, std::string what, int err = 0) {
    std::optional<UpdateError> cause;
    if (err != 0) cause = UpdateError::posix(err, what);
    return std::unexpected(UpdateError::updater(code, std::move(what), std::move(cause)));
}

struct Entry {
    fs::path relative;
    bool folder = false;
};

// The unpacked entries, parents before children; none when one of them is
// neither a plain folder nor a plain file.
std::optional<std::vector<Entry>> plainEntries(const fs::path& root) {
    std::vector<Entry> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        // The status of the entry itself is read, not of a link's target, so a symbolic link is
        // refused even when it points to a plain file.
        const auto status = it->symlink_status(ec);
        if (ec) return std::nullopt;
        const bool folder = fs::is_directory(status);
        if (!folder && !fs::is_regular_file(status)) return std::nullopt;
        entries.push_back({it->path().lexically_relative(root), folder});
    }
    // A failed start or increment turns the iterator into the end iterator and leaves the loop, so
    // the error has to be checked here too; otherwise a partial listing would pass as complete.
    if (ec) return std::nullopt;
    return entries;
}

}  // namespace

std::expected<void, UpdateError> install(const Request& request, std::stop_token stop) {
    struct stat st {};
    if (::stat(request.prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return failed(UpdateError::installationUnsupported, "no installation folder");
    }
    if (::access(request.prefix.c_str(), W_OK) != 0) {
        return failed(UpdateError::readOnlyInstallation, "installation folder is not writable", errno);
    }
    // Staging lies under the prefix because rename() cannot move a file to another file system.
    auto staging = PrivateTempDir::create(".tessary-update-", request.prefix);
    if (!staging) return failed(UpdateError::fileCopyFailure, staging.error().describe(), staging.error().code);

    ProcessRunner::Request tar;
    tar.executable = request.tarTool;
    tar.arguments = {"-x",
                     "-z",
                     "-f",
                     request.archive.string(),
                     "-C",
                     staging->path().string(),
                     "--no-same-owner",
                     "--no-same-permissions"};
    tar.timeout = std::chrono::minutes(5);
    const auto unpacked = ProcessRunner::run(tar, stop);
    // Tested before the outcome of tar, so that a run ended by the stop counts as a cancelled
    // cycle, which is not reported, rather than as a failed installation.
    if (stop.stop_requested()) return failed(UpdateError::cycleCancelled, "stopped while unpacking");
    if (!unpacked) return failed(UpdateError::installationFailed, unpacked.error().describe());
    if (!unpacked->succeeded()) return failed(UpdateError::installationFailed, "tar: " + unpacked->standardError);

    const auto entries = plainEntries(staging->path());
    if (!entries) return failed(UpdateError::installationFailed, "the archive holds an entry that is not a plain file");
    if (entries->empty()) return failed(UpdateError::installationFailed, "the archive is empty");

    // Parents come first in the list, so a new folder exists before the files inside it are
    // renamed. Files of the old installation that the archive does not contain stay where they
    // are.
    for (const auto& entry : *entries) {
        const fs::path target = request.prefix / entry.relative;
        if (entry.folder) {
            // An existing folder is kept with its contents and mode; 0755, reduced by the umask,
            // applies to new ones only.
            if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) {
                return failed(UpdateError::fileCopyFailure, "mkdir " + target.string(), errno);
            }
            continue;
        }
        // rename() replaces the old file in one step; a running executable
        // keeps its old inode.
        if (::rename((staging->path() / entry.relative).c_str(), target.c_str()) != 0) {
            return failed(UpdateError::fileCopyFailure, "rename " + target.string(), errno);
        }
    }
    return {};
}

}  // namespace tessary::UpdateInstaller

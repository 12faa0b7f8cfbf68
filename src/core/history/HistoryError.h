#pragma once

#include <filesystem>
#include <string>

namespace tessary {

// Why a history store could not do what it was asked. `damaged` means the
// file was read but is not a valid history (malformed JSON, a missing key, a
// value of the wrong form); `unreadable` that the file could not be read at
// all. A damaged file is never overwritten by the stores.
struct HistoryError {
    enum class Kind { unreadable, damaged, encodingFailed, writeFailed };

    Kind kind = Kind::unreadable;
    std::filesystem::path path;  // the file or folder concerned
    std::string message;         // for logs and the developer tool, never shown as is

    std::string describe() const;
    bool operator==(const HistoryError&) const = default;
};

}  // namespace tessary

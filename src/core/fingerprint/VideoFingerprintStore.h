#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/Environment.h"
#include "core/support/Json.h"
#include "platform/AtomicFile.h"

namespace tessary {

// The on-disk cache of duplicate-video detection: one small JSON file per
// entry, named by the SHA-256 of the entry's key, in a versioned folder of
// the user's cache folder. Any record with a JSON form can be stored.
// Reads that fail for any reason (no file, unreadable, undecodable) are
// misses and leave the file in place; write failures are ignored, since
// they only cost a re-extraction. Writes replace a file atomically, so
// readers and concurrent writers of one key always see a whole file. A
// plain value without state; usable from any thread.
class VideoFingerprintStore {
public:
    // 3: frames are the pictures at fractions of the pictures' own length,
    // counted from the first picture; prints of version 2 are made again.
    static constexpr int kVersion = 3;
    // Entries are a few kilobytes; anything far larger is not ours.
    static constexpr std::size_t kMaxEntryBytes = 64U << 20;

    explicit VideoFingerprintStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

    // "VideoFingerprints-v3" in the user's cache folder; none when the
    // environment has no cache folder (the scans then run without a cache).
    [[nodiscard]] static std::optional<VideoFingerprintStore> standard(const Environment& env);

    const std::filesystem::path& directory() const { return directory_; }
    // The entry file of `key`: 64 lowercase hex digits of its digest and
    // ".json".
    [[nodiscard]] std::filesystem::path url(std::string_view key) const;

    template <class T>
    [[nodiscard]] std::optional<T> read(const std::optional<std::string>& key) const {
        if (!key) return std::nullopt;
        const auto text = AtomicFile::read(url(*key), kMaxEntryBytes);
        if (!text) return std::nullopt;
        auto decoded = Json::parse<T>(*text);
        if (!decoded) return std::nullopt;
        return std::move(*decoded);
    }

    template <class T>
    void write(const T& record, const std::optional<std::string>& key) const {
        if (!key) return;
        const Json::Value value = Json::write(record);
        // A record with a non-finite number has no JSON form.
        if (!Json::allNumbersFinite(value)) return;
        writeText(*key, Json::dump(value));
    }

private:
    void writeText(std::string_view key, const std::string& text) const;
    std::filesystem::path directory_;
};

}  // namespace tessary

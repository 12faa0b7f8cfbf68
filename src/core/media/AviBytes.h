#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessary {

// The bytes of an AVI file as the AVI reader sees them: either a buffer in
// memory or a file read with pread through a one-block cache (never
// mapped: a file truncated under a mapping would fault the program). Every
// reader answers 0 or empty for bytes that lie outside, so a lying size or
// offset never reads past the end. One thread at a time.
class AviBytes {
public:
    static AviBytes memory(std::span<const std::uint8_t> bytes);
    [[nodiscard]] static std::optional<AviBytes> file(const std::filesystem::path& path);

    std::int64_t size() const { return size_; }
    // The 4 bytes at `offset` as ASCII; empty outside the bytes or for a
    // byte of 0x80 or above.
    std::string fourCC(std::int64_t offset) const;
    std::uint32_t uint32(std::int64_t offset) const;
    std::int32_t int32(std::int64_t offset) const;
    std::uint16_t uint16(std::int64_t offset) const;
    // [offset, offset + length) or empty when that passes the end.
    std::vector<std::uint8_t> bytes(std::int64_t offset, std::int64_t length) const;

private:
    struct Source;
    AviBytes(std::shared_ptr<Source> source, std::int64_t size) : source_(std::move(source)), size_(size) {}
    bool read(std::int64_t offset, std::span<std::uint8_t> out) const;
    std::shared_ptr<Source> source_;
    std::int64_t size_ = 0;
};

}  // namespace tessary

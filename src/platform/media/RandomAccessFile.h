#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/Error.h"

namespace tessary {

// A regular file opened for positioned reads (pread), never memory-mapped: a
// user's video can be truncated or rewritten while it is read, and a mapped
// file would then fault the whole program instead of giving a short read.
// Opening refuses anything but a regular file, so a FIFO or a device never
// blocks or streams forever. Owned by one caller; reads may come from any
// thread because pread keeps no shared offset.
class RandomAccessFile {
public:
    // Opens `path` for reading. The final component may be a link to a
    // regular file; folders, FIFOs, sockets and devices are refused.
    [[nodiscard]] static std::expected<RandomAccessFile, Error> open(const std::filesystem::path& path);

    RandomAccessFile(RandomAccessFile&& other) noexcept;
    RandomAccessFile& operator=(RandomAccessFile&& other) noexcept;
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;
    ~RandomAccessFile();

    // The size at the time of the call (the file may change under us).
    [[nodiscard]] std::optional<std::uint64_t> size() const;

    // Reads up to out.size() bytes at `offset`; fewer at the end of the file.
    // Retries interrupted and partial reads until the span is full or the
    // file ends.
    [[nodiscard]] std::expected<std::size_t, Error> readAt(std::uint64_t offset, std::span<std::uint8_t> out) const;

    // Exactly n bytes at `offset` as a big-endian number (n is 1 to 8); none
    // on a failed or short read.
    [[nodiscard]] std::optional<std::uint64_t> readBigEndian(std::uint64_t offset, std::size_t n) const;

    int descriptor() const { return fd_; }

private:
    explicit RandomAccessFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace tessary

#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/RegularFile.h"

struct evp_md_ctx_st;

namespace tessary {

// Streaming SHA-256 over OpenSSL's EVP interface. One value per hash; not
// shared between threads. Movable, not copyable.
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    void update(const void* data, std::size_t size);
    // Ends the hash; the value starts over afterwards.
    Digest finish();
    std::string finishHex();

    static Digest digest(std::string_view bytes);
    // Lower-case hex of the hash of bytes.
    static std::string hex(std::string_view bytes);
    static std::string toHex(const Digest& digest);

    // Hashes a regular file in chunks: the whole file, or only its first
    // `limit` bytes (a shorter file is hashed whole). Fails with ECANCELED
    // when the token asks to stop between chunks, and at once (EINVAL,
    // ELOOP) when the path names no regular file or, unless `links` says to
    // follow, a link.
    [[nodiscard]] static std::expected<std::string, Error> hashFile(
        const std::filesystem::path& path, std::stop_token stop = {}, std::optional<std::uint64_t> limit = {},
        RegularFile::Links links = RegularFile::Links::refuse);
    // Hashes `length` bytes of a file from `offset` on (fewer where the file
    // ends sooner), so that one large file can be hashed in parts at once.
    [[nodiscard]] static std::expected<std::string, Error> hashFilePart(
        const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length, std::stop_token stop = {},
        RegularFile::Links links = RegularFile::Links::refuse);
    // The same for a file already open for reading at its start; `where`
    // names it in errors. The descriptor stays open.
    [[nodiscard]] static std::expected<std::string, Error> hashOpenFile(int fd, const std::string& where,
                                                                        std::stop_token stop = {},
                                                                        std::optional<std::uint64_t> limit = {});

private:
    evp_md_ctx_st* ctx_ = nullptr;
    void restart();
};

}  // namespace tessary

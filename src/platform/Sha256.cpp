/*
 * Computes SHA-256 over bytes in memory or over regular files read in chunks. Each value owns one
 * OpenSSL context: update feeds it, finish takes the result and starts it again, so one value can
 * hash several messages in turn. The file functions narrow down from hashFile through hashFilePart
 * to hashOpenFile, which feeds a local value and returns lower-case hex. A move leaves the source
 * without a context until update or finish gives it a new one.
 */
#include "platform/Sha256.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <openssl/evp.h>

namespace tessary {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr) throw std::bad_alloc();
    restart();
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

Sha256::Sha256(Sha256&& other) noexcept : ctx_(other.ctx_) { other.ctx_ = nullptr; }

// The old context is freed before the other's is taken over, so moving a value onto itself must be
// skipped: it would free the context it is about to keep. Clearing the source leaves one owner,
// and its destructor then frees null, which OpenSSL permits.
Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) {
        EVP_MD_CTX_free(ctx_);
        ctx_ = other.ctx_;
        other.ctx_ = nullptr;
    }
    return *this;
}

void Sha256::restart() { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }

void Sha256::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

void Sha256::update(const void* data, std::size_t size) {
    if (ctx_ == nullptr) {
        // A moved-from value becomes usable again.
        ctx_ = EVP_MD_CTX_new();
        if (ctx_ == nullptr) throw std::bad_alloc();
        restart();
    }
    if (size > 0) EVP_DigestUpdate(ctx_, data, size);
}

Sha256::Digest Sha256::finish() {
    // A moved-from value has no context. The empty update makes and starts one, so the result is
    // the hash of no bytes.
    if (ctx_ == nullptr) update(nullptr, 0);
    Digest out{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_, out.data(), &len);
    restart();
    return out;
}

std::string Sha256::finishHex() { return toHex(finish()); }

Sha256::Digest Sha256::digest(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return h.finish();
}

std::string Sha256::hex(std::string_view bytes) { return toHex(digest(bytes)); }

std::string Sha256::toHex(const Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (auto b : digest) {
        // High half first: the byte 0xAF gives index 10, then 15, and so "af".
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    return out;
}

std::expected<std::string, Error> Sha256::hashFile(const std::filesystem::path& path, std::stop_token stop,
                                                   std::optional<std::uint64_t> limit, RegularFile::Links links) {
    return hashFilePart(path, 0, limit.value_or(UINT64_MAX), stop, links);
}

std::expected<std::string, Error> Sha256::hashFilePart(const std::filesystem::path& path, std::uint64_t offset,
                                                       std::uint64_t length, std::stop_token stop,
                                                       RegularFile::Links links) {
    const std::string where = path.string();
    // A FIFO put where a file was found would hold the open until a writer
    // comes, and no stop request ends a blocked open: it is refused instead.
    auto fd = RegularFile::open(path, links);
    if (!fd) return std::unexpected(Error::fromErrno(fd.error(), "cannot open file", where));
    // off_t is signed, so a larger offset would turn negative in the cast for lseek.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return std::unexpected(Error::fromErrno(EINVAL, "cannot read file", where));
    if (offset > 0 && ::lseek(fd->get(), static_cast<off_t>(offset), SEEK_SET) < 0)
        return std::unexpected(Error::fromErrno(errno, "cannot read file", where));
    return hashOpenFile(fd->get(), where, stop, length);
}

std::expected<std::string, Error> Sha256::hashOpenFile(int fd, const std::string& where, std::stop_token stop,
                                                       std::optional<std::uint64_t> limit) {
    // One buffer per thread for every file it hashes: a fresh megabyte per
    // file is mapped, faulted in and unmapped each time, which costs more
    // than hashing a small file.
    constexpr std::size_t kChunk = 1 << 20;
    thread_local const auto buf = std::make_unique_for_overwrite<char[]>(kChunk);
    Sha256 h;
    // Without a limit the loop runs until the file ends. With a limit of 2.5 MiB and full reads it
    // asks for 1 MiB, 1 MiB and 512 KiB; a short read only takes off what arrived. A limit of 0
    // reads nothing and gives the hash of no bytes.
    std::uint64_t remaining = limit.value_or(UINT64_MAX);
    std::expected<std::string, Error> result;
    while (remaining > 0) {
        if (stop.stop_requested()) {
            result = std::unexpected(Error::fromErrno(ECANCELED, "hashing cancelled", where));
            break;
        }
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kChunk));
        ssize_t n = ::read(fd, buf.get(), want);
        if (n < 0) {
            // A signal interrupted the read before any data came; going round again also checks
            // the stop token.
            if (errno == EINTR) continue;
            result = std::unexpected(Error::fromErrno(errno, "cannot read file", where));
            break;
        }
        if (n == 0) break;
        h.update(buf.get(), static_cast<std::size_t>(n));
        remaining -= static_cast<std::uint64_t>(n);
    }
    if (!result) return result;
    return h.finishHex();
}

}  // namespace tessary

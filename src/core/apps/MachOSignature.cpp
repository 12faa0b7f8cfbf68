/*
 * Walks a Mach-O executable down to its embedded signature and reports whether a code directory is
 * there and which application groups the entitlements name. Reading from a path and parsing from
 * memory both wrap their bytes in a Source and hand it to readAny, which calls readThin for the
 * whole file or for one architecture after another. readThin finds the signature command and
 * passes its range to readSuperBlob, which gives the entitlements payload to applicationGroups.
 * Offsets are counted from a different start at each level, so each adds its own base before
 * reading. Broken structure ends the whole read with an error; a missing signature does not.
 */
#include "core/apps/MachOSignature.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "platform/PlistGuard.h"

namespace tessary {
namespace {

// readThin loads the first word as little-endian, so the plain names match little-endian images
// and the Cigam names big-endian ones. The file bytes ce fa ed fe give 0xfeedface, while fe ed fa
// ce give 0xcefaedfe.
constexpr std::uint32_t kMhMagic = 0xfeedface;
constexpr std::uint32_t kMhCigam = 0xcefaedfe;
constexpr std::uint32_t kMhMagic64 = 0xfeedfacf;
constexpr std::uint32_t kMhCigam64 = 0xcffaedfe;
// Compared with a word loaded as big-endian, the byte order of the universal header, so no swapped
// twins are needed.
constexpr std::uint32_t kFatMagic = 0xcafebabe;
constexpr std::uint32_t kFatMagic64 = 0xcafebabf;
constexpr std::uint32_t kLcCodeSignature = 0x1d;

// Signature blobs are always big-endian.
constexpr std::uint32_t kEmbeddedSignature = 0xfade0cc0;
constexpr std::uint32_t kCodeDirectoryMagic = 0xfade0c02;
constexpr std::uint32_t kEntitlementsMagic = 0xfade7171;
constexpr std::uint32_t kSlotCodeDirectory = 0;
constexpr std::uint32_t kSlotEntitlements = 5;

// Limits that no real executable reaches; they keep a hostile header from
// asking for huge reads.
constexpr std::uint32_t kMaxFatArchs = 64;
constexpr std::uint32_t kMaxLoadCommandBytes = 16u << 20;
constexpr std::uint32_t kMaxBlobCount = 4096;
// Applied before the payload buffer is allocated, and again in applicationGroups, which callers
// can reach directly with bytes of their own.
constexpr std::uint32_t kMaxEntitlementsBytes = 4u << 20;

constexpr const char* kAppGroupsKey = "com.apple.security.application-groups";

// Random access to the bytes of a file or a buffer; every read is checked
// against the total size before it is made.
class Source {
public:
    using Reader = std::function<bool(std::uint64_t, void*, std::size_t)>;
    Source(std::uint64_t size, Reader reader) : size_(size), reader_(std::move(reader)) {}
    std::uint64_t size() const { return size_; }
    bool read(std::uint64_t offset, void* out, std::size_t n) const {
        // The first test keeps the subtraction from wrapping, and subtracting avoids an offset + n
        // that could overflow. With size 100, offset 96 and n 8, only 4 bytes remain and the read
        // is refused.
        if (offset > size_ || n > size_ - offset) return false;
        return reader_(offset, out, n);
    }

private:
    // Fixed when the source is built. A file that shrinks afterwards passes the range check and
    // fails in the reader instead.
    std::uint64_t size_;
    Reader reader_;
};

// Built from single bytes, so neither the host's byte order nor the alignment of `p` matters.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t le32(const unsigned char* p) {
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}
std::uint64_t be64(const unsigned char* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

Error malformed(std::string what) { return Error::other("malformed Mach-O: " + std::move(what)); }

// plist_free releases the whole tree, so nodes fetched from a root are borrowed and must not
// outlive it or be freed on their own.
struct PlistDeleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Reads the signature super blob that starts at `offset` and spans `length`
// bytes (both relative to the start of the file).
std::expected<CodeSignature, Error> readSuperBlob(const Source& src, std::uint64_t offset, std::uint64_t length) {
    // Magic, total length and entry count, 4 bytes each; the index of 8-byte entries follows
    // directly.
    unsigned char head[12];
    if (length < sizeof head || !src.read(offset, head, sizeof head)) return std::unexpected(malformed("signature"));
    if (be32(head) != kEmbeddedSignature) return std::unexpected(malformed("signature magic"));
    const std::uint64_t blobLength = be32(head + 4);
    const std::uint32_t count = be32(head + 8);
    // `length` is the room the load command reserves, and the blob may be shorter. From here on
    // `blobLength` is the bound for everything inside.
    if (blobLength < sizeof head || blobLength > length) return std::unexpected(malformed("signature length"));
    // Dividing the room avoids a product that could wrap in 32 bits. A blob of 28 bytes leaves 16
    // after the head, so at most 2 entries fit.
    if (count > kMaxBlobCount || count > (blobLength - sizeof head) / 8) {
        return std::unexpected(malformed("signature index"));
    }
    std::vector<unsigned char> index(std::size_t{count} * 8);
    if (!index.empty() && !src.read(offset + sizeof head, index.data(), index.size())) {
        return std::unexpected(malformed("signature index"));
    }

    CodeSignature sig;
    bool sawEntitlements = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t type = be32(&index[i * 8]);
        // Counted from the start of the super blob, not of the file or the image.
        const std::uint64_t blobOffset = be32(&index[i * 8 + 4]);
        // Other slots are passed over before their offsets are looked at, so a bad range there
        // does not fail the read.
        if (type != kSlotCodeDirectory && type != kSlotEntitlements) continue;
        unsigned char blobHead[8];
        if (blobOffset > blobLength || blobLength - blobOffset < sizeof blobHead ||
            !src.read(offset + blobOffset, blobHead, sizeof blobHead)) {
            return std::unexpected(malformed("blob offset"));
        }
        const std::uint32_t magic = be32(blobHead);
        const std::uint64_t size = be32(blobHead + 4);
        // The size includes the 8-byte blob head; a smaller value would make the payload
        // subtraction below wrap around.
        if (size < sizeof blobHead || size > blobLength - blobOffset) return std::unexpected(malformed("blob length"));
        if (type == kSlotCodeDirectory) {
            if (magic != kCodeDirectoryMagic) return std::unexpected(malformed("code directory magic"));
            sig.hasCodeDirectory = true;
        } else {
            // Two entitlements blobs would leave open which one counts, so a second is an error. A
            // repeated code directory slot is accepted, since it only sets the same flag.
            if (magic != kEntitlementsMagic || sawEntitlements) return std::unexpected(malformed("entitlements"));
            sawEntitlements = true;
            const std::uint64_t payload = size - sizeof blobHead;
            if (payload > kMaxEntitlementsBytes) return std::unexpected(malformed("entitlements too large"));
            std::vector<unsigned char> xml(payload);
            if (!xml.empty() && !src.read(offset + blobOffset + sizeof blobHead, xml.data(), xml.size())) {
                return std::unexpected(malformed("entitlements"));
            }
            // A property list that cannot be used gives no groups rather than an error, so the
            // signature itself still counts.
            sig.applicationGroups = MachOSignature::applicationGroups(xml);
        }
    }
    // Entitlements without a code directory are not a signature.
    if (!sig.hasCodeDirectory) sig.applicationGroups.clear();
    return sig;
}

// One thin Mach-O image occupying [offset, offset + size) of the source.
std::expected<CodeSignature, Error> readThin(const Source& src, std::uint64_t offset, std::uint64_t size) {
    // The 32-bit header has 28 bytes and the 64-bit one adds 4 at its end. The fields used here
    // lie at the same offsets in both, so 28 bytes are enough.
    unsigned char header[32];
    if (size < 28 || !src.read(offset, header, 28)) return std::unexpected(malformed("header"));
    const std::uint32_t magicLe = le32(header);
    bool bigEndian = false;
    std::uint64_t headerSize = 0;
    switch (magicLe) {
        case kMhMagic:
            headerSize = 28;
            break;
        case kMhMagic64:
            headerSize = 32;
            break;
        case kMhCigam:
            headerSize = 28;
            bigEndian = true;
            break;
        case kMhCigam64:
            headerSize = 32;
            bigEndian = true;
            break;
        default:
            return std::unexpected(Error::other("not a Mach-O image"));
    }
    auto u32 = [bigEndian](const unsigned char* p) { return bigEndian ? be32(p) : le32(p); };
    const std::uint32_t ncmds = u32(header + 16);
    const std::uint32_t sizeofcmds = u32(header + 20);
    // The sum is made in 64 bits and cannot wrap. It also turns away a 64-bit image of 28 to 31
    // bytes, which passed the first size test.
    if (sizeofcmds > kMaxLoadCommandBytes || headerSize + sizeofcmds > size) {
        return std::unexpected(malformed("load commands size"));
    }
    std::vector<unsigned char> cmds(sizeofcmds);
    if (!cmds.empty() && !src.read(offset + headerSize, cmds.data(), cmds.size())) {
        return std::unexpected(malformed("load commands"));
    }

    std::optional<std::pair<std::uint64_t, std::uint64_t>> signature;
    std::size_t pos = 0;
    // `ncmds` needs no limit of its own: each command takes at least 8 bytes, so 64 bytes of
    // commands end the loop by the ninth round at the latest.
    for (std::uint32_t i = 0; i < ncmds; ++i) {
        if (cmds.size() - pos < 8) return std::unexpected(malformed("load command"));
        const std::uint32_t cmd = u32(&cmds[pos]);
        const std::uint32_t cmdsize = u32(&cmds[pos + 4]);
        // This keeps `pos` within the buffer, so the subtraction above cannot wrap, and rules out
        // a size of 0, which would leave `pos` standing still.
        if (cmdsize < 8 || cmdsize > cmds.size() - pos) return std::unexpected(malformed("load command size"));
        if (cmd == kLcCodeSignature) {
            // The command must reach its data offset at byte 8 and its data size at byte 12. A
            // second signature command is refused as ambiguous.
            if (cmdsize < 16 || signature) return std::unexpected(malformed("code signature command"));
            signature = std::pair<std::uint64_t, std::uint64_t>{u32(&cmds[pos + 8]), u32(&cmds[pos + 12])};
        }
        pos += cmdsize;
    }
    if (!signature) return CodeSignature{};
    const auto [dataoff, datasize] = *signature;
    // The data offset counts from the start of the image. In a slice at 16384, a data offset of
    // 4096 puts the signature at 20480 of the file.
    if (dataoff > size || datasize > size - dataoff) return std::unexpected(malformed("signature outside image"));
    return readSuperBlob(src, offset + dataoff, datasize);
}

std::expected<CodeSignature, Error> readAny(const Source& src) {
    unsigned char magic[8];
    if (!src.read(0, magic, sizeof magic)) return std::unexpected(Error::other("not a Mach-O image"));
    const std::uint32_t m = be32(magic);
    if (m != kFatMagic && m != kFatMagic64) return readThin(src, 0, src.size());

    const bool wide = m == kFatMagic64;
    const std::uint32_t nfat = be32(magic + 4);
    // Java class files share the fat magic; their second word is a version
    // far above any real architecture count.
    if (nfat == 0 || nfat > kMaxFatArchs) return std::unexpected(Error::other("not a Mach-O image"));
    // Both layouts have the offset at byte 8. The wide entry stores offset and size in 8 bytes
    // each, which moves the size from byte 12 to byte 16.
    const std::size_t entrySize = wide ? 32 : 20;
    std::vector<unsigned char> table(nfat * entrySize);
    if (!src.read(8, table.data(), table.size())) return std::unexpected(malformed("architecture table"));

    // Starts true because the slices are joined with "and"; the check for zero architectures above
    // ensures at least one slice decides the result.
    CodeSignature all{.hasCodeDirectory = true, .applicationGroups = {}};
    for (std::uint32_t i = 0; i < nfat; ++i) {
        const unsigned char* e = &table[i * entrySize];
        const std::uint64_t offset = wide ? be64(e + 8) : be32(e + 8);
        const std::uint64_t size = wide ? be64(e + 16) : be32(e + 12);
        if (offset > src.size() || size > src.size() - offset) return std::unexpected(malformed("architecture range"));
        // readThin does not accept the universal magics, so a universal file nested in a slice is
        // an error and the depth stays at one.
        auto slice = readThin(src, offset, size);
        if (!slice) return slice;
        all.hasCodeDirectory = all.hasCodeDirectory && slice->hasCodeDirectory;
        // Duplicates stay: a group named by both of two slices appears twice.
        for (auto& g : slice->applicationGroups) all.applicationGroups.push_back(std::move(g));
    }
    if (!all.hasCodeDirectory) all.applicationGroups.clear();
    return all;
}

}  // namespace

std::vector<std::string> MachOSignature::applicationGroups(std::span<const unsigned char> plistBytes) {
    if (plistBytes.empty() || plistBytes.size() > kMaxEntitlementsBytes) return {};
    PlistPtr root(
        PlistGuard::parse(std::string_view(reinterpret_cast<const char*>(plistBytes.data()), plistBytes.size()))
            .release());
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return {};
    plist_t groups = plist_dict_get_item(root.get(), kAppGroupsKey);
    if (groups == nullptr || plist_get_node_type(groups) != PLIST_ARRAY) return {};
    std::vector<std::string> out;
    const std::uint32_t n = plist_array_get_size(groups);
    for (std::uint32_t i = 0; i < n; ++i) {
        plist_t item = plist_array_get_item(groups, i);
        // One element that is not text discards the groups gathered so far too, so a list is taken
        // whole or not at all.
        if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) return {};
        std::uint64_t len = 0;
        const char* text = plist_get_string_ptr(item, &len);
        if (text == nullptr) return {};
        out.emplace_back(text, static_cast<std::size_t>(len));
    }
    return out;
}

std::expected<CodeSignature, Error> MachOSignature::parse(std::span<const unsigned char> bytes) {
    // The reader only borrows the caller's bytes, which is enough because the source ends with
    // this call.
    Source src(bytes.size(), [bytes](std::uint64_t off, void* out, std::size_t n) {
        std::memcpy(out, bytes.data() + off, n);
        return true;
    });
    return readAny(src);
}

std::expected<CodeSignature, Error> MachOSignature::read(const std::filesystem::path& path) {
    // O_NONBLOCK: a FIFO in a bundle's place would hold the open for good.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Error::fromErrno(errno, "open", path.string()));
    // Closes the descriptor on each return path below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(Error::fromErrno(errno, "stat", path.string()));
    if (!S_ISREG(st.st_mode)) return std::unexpected(Error::other("not a regular file", path.string()));
    // The reader can only answer true or false, so the system error travels past readAny in this
    // variable. It stays 0 when the file merely ends early, and the structural error is then kept.
    int readErrno = 0;
    Source src(static_cast<std::uint64_t>(st.st_size), [fd, &readErrno](std::uint64_t off, void* out, std::size_t n) {
        auto* p = static_cast<unsigned char*>(out);
        while (n > 0) {
            // pread may deliver fewer bytes than asked, so the loop goes on from where it stopped
            // until `n` is used up.
            const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(off));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                readErrno = got < 0 ? errno : 0;
                return false;
            }
            p += got;
            off += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    });
    auto result = readAny(src);
    if (!result && readErrno != 0) return std::unexpected(Error::fromErrno(readErrno, "read", path.string()));
    if (!result) result.error().path = path.string();
    return result;
}

}  // namespace tessary

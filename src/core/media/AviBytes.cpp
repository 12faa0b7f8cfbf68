/*
 * Serves bounds-checked little-endian reads from a memory buffer or a file. The typed readers all
 * go through one private read, which refuses a range outside the size fixed at creation, then
 * copies from memory, reads a large range straight from the file or serves a small one from the
 * cached block. Copies of an AviBytes share one source and so one cache, which even const reads
 * change.
 */
#include "core/media/AviBytes.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/media/RandomAccessFile.h"

namespace tessary {
namespace {
constexpr std::int64_t kBlock = 64 * 1024;
}  // namespace

// The memory span is only a view, so its buffer must outlive every copy. A blockStart of -1
// matches no real block, since those start at multiples of kBlock from 0 up.
struct AviBytes::Source {
    std::span<const std::uint8_t> memory;
    std::optional<RandomAccessFile> file;
    std::vector<std::uint8_t> block;
    std::int64_t blockStart = -1;
};

AviBytes AviBytes::memory(std::span<const std::uint8_t> bytes) {
    auto source = std::make_shared<Source>();
    source->memory = bytes;
    return AviBytes(std::move(source), static_cast<std::int64_t>(bytes.size()));
}

std::optional<AviBytes> AviBytes::file(const std::filesystem::path& path) {
    auto opened = RandomAccessFile::open(path);
    if (!opened) return std::nullopt;
    const auto size = opened->size();
    // Offsets are signed from here on, so a size beyond INT64_MAX could not be represented.
    if (!size || *size > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    auto source = std::make_shared<Source>();
    source->file.emplace(std::move(*opened));
    return AviBytes(std::move(source), static_cast<std::int64_t>(*size));
}

bool AviBytes::read(std::int64_t offset, std::span<std::uint8_t> out) const {
    const auto length = static_cast<std::int64_t>(out.size());
    // Comparing with size_ - offset avoids the sum offset + length, which could overflow for a
    // huge offset.
    if (offset < 0 || offset > size_ || length > size_ - offset) return false;
    if (!source_->file) {
        std::memcpy(out.data(), source_->memory.data() + offset, out.size());
        return true;
    }
    // The limit also keeps small reads within the cache: one starts less than 64 KiB into its
    // block and takes at most 32 KiB, which fits the 128 KiB loaded.
    if (length > kBlock / 2) {
        auto got = source_->file->readAt(static_cast<std::uint64_t>(offset), out);
        return got && *got == out.size();
    }
    Source& s = *source_;
    // Offset 70000 gives start 65536.
    const std::int64_t start = offset - offset % kBlock;
    if (s.blockStart != start || offset + length > start + static_cast<std::int64_t>(s.block.size())) {
        // Small reads cluster (chunk headers, index entries): keep the
        // block around them, reaching past the block end when a read spans it.
        s.block.resize(static_cast<std::size_t>(std::min(kBlock * 2, size_ - start)));
        auto got = s.file->readAt(static_cast<std::uint64_t>(start), s.block);
        if (!got) {
            // The buffer may be partly overwritten after a failure, so it must not pass for a
            // cached block.
            s.blockStart = -1;
            return false;
        }
        // A short read shrinks the block to what arrived, and the check below then refuses bytes
        // beyond it.
        s.block.resize(*got);
        s.blockStart = start;
    }
    if (offset + length > start + static_cast<std::int64_t>(s.block.size())) return false;
    std::memcpy(out.data(), s.block.data() + (offset - start), out.size());
    return true;
}

std::string AviBytes::fourCC(std::int64_t offset) const {
    std::array<std::uint8_t, 4> b{};
    if (!read(offset, b)) return {};
    std::string text;
    for (std::uint8_t c : b) {
        if (c >= 0x80) return {};
        text.push_back(static_cast<char>(c));
    }
    return text;
}

std::uint32_t AviBytes::uint32(std::int64_t offset) const {
    std::array<std::uint8_t, 4> b{};
    if (!read(offset, b)) return 0;
    return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
}

std::int32_t AviBytes::int32(std::int64_t offset) const { return static_cast<std::int32_t>(uint32(offset)); }

std::uint16_t AviBytes::uint16(std::int64_t offset) const {
    std::array<std::uint8_t, 2> b{};
    if (!read(offset, b)) return 0;
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::vector<std::uint8_t> AviBytes::bytes(std::int64_t offset, std::int64_t length) const {
    // Checked before the allocation, so a lying length cannot ask for memory the data could never
    // fill.
    if (length <= 0 || offset < 0 || offset > size_ || length > size_ - offset) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
    if (!read(offset, out)) return {};
    return out;
}

}  // namespace tessary

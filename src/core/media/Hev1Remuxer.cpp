/*
 * Retags a lone "hev1" entry in two calls. probe walks the box tree down to the sample
 * descriptions, checks the hvcC record of the entry it finds and returns the file offset of the
 * tag. remuxCopy takes that offset, copies the file byte for byte and patches the tag in the copy.
 * Nothing is kept open between the calls, so remuxCopy reads the tag again before it writes. The
 * lookups report trouble as an empty optional, the copy as the step that failed with its errno.
 */
#include "core/media/Hev1Remuxer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>

#include "core/media/IsoBoxes.h"
#include "platform/media/MediaLimits.h"

namespace tessary::Hev1Remuxer {
namespace {

bool isContainer(const std::string& type) {
    static const std::set<std::string> kContainers{"moov", "trak", "mdia", "minf", "stbl"};
    return kContainers.contains(type);
}

// Recurses through the containers and parses each stsd by hand, because its entries follow a count
// and do not start at the payload. The offset stored is that of the type bytes, 4 past the entry's
// start, which is where remuxCopy writes.
void collectEntries(const RandomAccessFile& file, std::uint64_t start, std::uint64_t end, int depth,
                    std::vector<SampleEntry>& into) {
    IsoBoxes::forEachBox(file, start, end, [&](const IsoBoxes::BoxHeader& box) {
        if (isContainer(box.type)) {
            // Deeper nesting than any real file has is passed over, so a
            // crafted file cannot exhaust the stack.
            if (depth < MediaLimits::maxBoxDepth) collectEntries(file, box.payload(), box.end(), depth + 1, into);
        } else if (box.type == "stsd") {
            // An 8-byte box header and 4 bytes of version and flags put the count at 12 and the
            // first entry at 16. Returning true skips only this box; its siblings are still
            // visited.
            auto count = file.readBigEndian(box.offset + 12, 4);
            if (!count || *count == 0 || box.end() - box.offset < 16) return true;
            std::uint64_t q = box.offset + 16;
            // An entry is stepped over only once its size is known to fit in the rest of the box,
            // so q never passes box.end() and the unsigned subtraction cannot wrap. A count larger
            // than the box can hold therefore does no harm.
            while (box.end() - q >= 8) {
                const auto size = file.readBigEndian(q, 4);
                // A size below 8 cannot cover the entry's own size and type, and 0 would leave q
                // where it is. Entries found before the bad one stay collected.
                if (!size || *size < 8) break;
                const auto type = IsoBoxes::readFourCC(file, q + 4);
                if (!type || *size > box.end() - q) break;
                if (*type == "hev1" || *type == "hvc1") into.push_back({*type, q + 4});
                if (--*count == 0) break;
                q += *size;
            }
        }
        return true;
    });
}

// The NAL unit types of the arrays of an hvcC payload that hold at least
// one unit; none when the record ends early.
std::optional<std::set<int>> arrayTypes(const std::vector<std::uint8_t>& payload) {
    // Byte 22 is the number of arrays and the arrays start at byte 23. A record with 0 arrays
    // gives an empty set, not nullopt.
    if (payload.size() <= 22) return std::nullopt;
    std::set<int> types;
    std::size_t q = 23;
    const std::size_t end = payload.size();
    for (int a = 0; a < payload[22]; ++a) {
        if (q + 3 > end) return std::nullopt;
        // The NAL unit type is the low six bits. The bytes A1 00 01 give type 0x21 = 33 and a
        // count of 1.
        const int type = payload[q] & 0x3F;
        const std::size_t count = (static_cast<std::size_t>(payload[q + 1]) << 8) | payload[q + 2];
        q += 3;
        if (count > 0) types.insert(type);
        for (std::size_t i = 0; i < count; ++i) {
            if (q + 2 > end) return std::nullopt;
            const std::size_t length = (static_cast<std::size_t>(payload[q]) << 8) | payload[q + 1];
            // Each unit is a 16-bit length and that many bytes. q may land on end, as after the
            // last unit, but not past it: a length of 24 read at q = 26 moves q to 52, so the
            // payload must have at least 52 bytes.
            q += 2 + length;
            if (q > end) return std::nullopt;
        }
    }
    return types;
}

RemuxError failure(RemuxError::Step step, int err, const char* what, const std::filesystem::path& path) {
    return {step, Error::fromErrno(err, what, path.string())};
}

// Copies the bytes of `source` into a new file at `destination`, which must
// not exist (a link planted there is not followed).
std::expected<void, RemuxError> copyFile(const std::filesystem::path& source,
                                         const std::filesystem::path& destination) {
    auto in = RandomAccessFile::open(source);
    if (!in) return std::unexpected(RemuxError{RemuxError::Step::copy, in.error()});
    // O_EXCL refuses a name that exists, so a failure here returns without unlinking: what holds
    // the name was not made by this call.
    const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) return std::unexpected(failure(RemuxError::Step::copy, errno, "cannot create copy", destination));
    std::array<std::uint8_t, 1 << 16> buffer{};
    std::uint64_t offset = 0;
    int err = 0;
    for (;;) {
        auto got = in->readAt(offset, buffer);
        if (!got) {
            // An error without a code becomes EIO, because err == 0 means success after the loop.
            err = got.error().code != 0 ? got.error().code : EIO;
            break;
        }
        if (*got == 0) break;
        std::size_t written = 0;
        // write may take fewer bytes than asked, so the rest goes out from where it stopped. A
        // return of 0 counts as EIO, or the loop could spin.
        while (written < *got) {
            const ssize_t n = ::write(out, buffer.data() + written, *got - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                err = n < 0 ? errno : EIO;
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        // The break above leaves only the inner loop.
        if (err != 0) break;
        offset += *got;
    }
    // A failed write may first show up in fsync or close, so success needs both. The descriptor is
    // closed even after an error, and the earliest error is the one reported.
    if (err == 0 && ::fsync(out) != 0) err = errno;
    if (::close(out) != 0 && err == 0) err = errno;
    if (err != 0) {
        // A half-written copy is worse than none.
        ::unlink(destination.c_str());
        return std::unexpected(failure(RemuxError::Step::copy, err, "cannot copy", destination));
    }
    return {};
}

}  // namespace

void collectVideoSampleEntries(const RandomAccessFile& file, std::uint64_t start, std::uint64_t end,
                               std::vector<SampleEntry>& into) {
    collectEntries(file, start, end, 0, into);
}

std::optional<SampleEntry> videoSampleEntry(const std::filesystem::path& path) {
    auto file = RandomAccessFile::open(path);
    if (!file) return std::nullopt;
    const auto size = file->size();
    if (!size) return std::nullopt;
    std::vector<SampleEntry> entries;
    collectVideoSampleEntries(*file, 0, *size, entries);
    // hvc1 entries count too: a file with one hev1 and one hvc1 entry gives nothing.
    if (entries.size() != 1) return std::nullopt;
    return entries.front();
}

std::optional<Probe> probe(const std::filesystem::path& path) {
    const auto entry = videoSampleEntry(path);
    if (!entry || entry->type != "hev1") return std::nullopt;
    auto file = RandomAccessFile::open(path);
    if (!file || entry->offset < 4) return std::nullopt;
    // The size field is the 4 bytes before the type. For an entry at byte 1000 the stored offset
    // is 1004, and the first child box lies at 1004 + 82 = 1086.
    const std::uint64_t entryStart = entry->offset - 4;
    const auto entrySize = file->readBigEndian(entryStart, 4);
    if (!entrySize) return std::nullopt;
    const std::uint64_t entryEnd = entryStart + *entrySize;
    // The child boxes of a visual sample entry follow its 78 bytes of fixed
    // fields.
    std::uint64_t p = entry->offset + 82;
    std::optional<std::uint64_t> hvcCSize;
    // In an entry shorter than its fixed fields p starts beyond entryEnd, so that is tested before
    // the subtraction.
    while (p <= entryEnd && entryEnd - p >= 8) {
        const auto size = file->readBigEndian(p, 4);
        if (!size || *size < 8) return std::nullopt;
        const auto type = IsoBoxes::readFourCC(*file, p + 4);
        if (!type || *size > entryEnd - p) return std::nullopt;
        if (*type == "hvcC") {
            hvcCSize = *size;
            break;
        }
        p += *size;
    }
    if (!hvcCSize) return std::nullopt;
    // A real record is a few hundred bytes; a claimed size beyond the cap is
    // read only up to it, and a record cut there ends early and fails.
    constexpr std::uint64_t kMaxRecord = 1 << 20;
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(std::min(*hvcCSize - 8, kMaxRecord)));
    auto got = file->readAt(p + 8, payload);
    if (!got) return std::nullopt;
    // After a short read the buffer is trimmed, so that arrayTypes does not parse the zero filling
    // as part of the record.
    payload.resize(*got);
    const auto types = arrayTypes(payload);
    // 32, 33 and 34 are the HEVC types of VPS, SPS and PPS. All three must be in the record,
    // because hvc1 promises them there and the copy moves nothing out of the samples.
    if (!types || !types->contains(32) || !types->contains(33) || !types->contains(34)) return std::nullopt;
    return Probe{entry->offset};
}

std::expected<void, RemuxError> remuxCopy(const std::filesystem::path& source, const std::filesystem::path& destination,
                                          const Probe& probe) {
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link is removed and not its target. The name
    // must be free for copyFile's exclusive create. `source` must be a different file, since it is
    // opened only after this removal.
    if (::lstat(destination.c_str(), &st) == 0) {
        if (::unlink(destination.c_str()) != 0) {
            return std::unexpected(failure(RemuxError::Step::remove, errno, "cannot remove destination", destination));
        }
    }
    if (auto copied = copyFile(source, destination); !copied) return copied;

    // From here the copy exists and belongs to this call, so each later error must go through this
    // lambda to delete it. copyFile has already cleaned up after its own errors.
    auto fail = [&destination](RemuxError error) -> std::expected<void, RemuxError> {
        ::unlink(destination.c_str());
        return std::unexpected(std::move(error));
    };
    const int fd = ::open(destination.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(failure(RemuxError::Step::open, errno, "cannot open copy", destination));
    std::array<char, 4> tag{};
    const ssize_t got = ::pread(fd, tag.data(), tag.size(), static_cast<off_t>(probe.fourCCOffset));
    if (got < 0) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return fail(failure(RemuxError::Step::seek, err, "cannot read copy", destination));
    }
    // A source that changed since its probe is never written at the wrong
    // place.
    if (got != 4 || std::string_view(tag.data(), 4) != "hev1") {
        ::close(fd);
        return fail(
            failure(RemuxError::Step::notHev1, EILSEQ, "no hev1 sample entry at the probed offset", destination));
    }
    // Both tags are four bytes long, so no box size or sample offset in the copy changes.
    const ssize_t put = ::pwrite(fd, "hvc1", 4, static_cast<off_t>(probe.fourCCOffset));
    // A short write is an error as well, since it would leave a tag that is neither of the two.
    const int writeErr = put == 4 ? 0 : (put < 0 ? errno : EIO);
    const int syncErr = writeErr == 0 && ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    if (writeErr != 0 || syncErr != 0) {
        return fail(
            failure(RemuxError::Step::write, writeErr != 0 ? writeErr : syncErr, "cannot write copy", destination));
    }
    return {};
}

}  // namespace tessary::Hev1Remuxer

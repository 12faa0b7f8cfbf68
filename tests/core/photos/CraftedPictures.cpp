/*
 * Builds HEIF and JPEG files byte by byte, so that the size a file declares can differ from the
 * pixels it holds. On the HEIF side hevcPicture cuts the configuration box and coded data out of a
 * real encode, withDeclaredFrame can rewrite the size in that configuration, and heifPicture,
 * heifGrid and heifWithThumbnail describe items that heifFile lays out as boxes. Items name their
 * properties by 1-based position, so the order of the property list matters. The JPEG side patches
 * and cuts one encoded file, and realPhotograph runs an external tool and collects its output.
 */
#include "CraftedPictures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

#include "PhotoFixtures.h"
#include "platform/image/HeifItems.h"
#include "platform/image/ImageCodec.h"

namespace tessary::test {
namespace {

// Big-endian: be(258, 2) gives the bytes 01 02. Bits above the requested width are dropped
// silently, so callers must pass values that fit.
std::string be(std::uint64_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += char((v >> (8 * i)) & 0xff);
    return out;
}

// The size field counts its own 8-byte header, so an empty payload gives a size of 8.
std::string box(std::string_view type, std::string_view payload) {
    return be(8 + payload.size(), 4) + std::string(type) + std::string(payload);
}

// Version and flags take 4 bytes ahead of the payload, so the contents of a full box start at
// offset 12 rather than 8.
std::string fullBox(std::string_view type, int version, int flags, std::string_view payload) {
    return box(type, be(std::uint64_t(version), 1) + be(std::uint64_t(flags), 3) + std::string(payload));
}

// The boxes laid one after another in `s`, whole (header included).
std::vector<std::string_view> children(std::string_view s) {
    std::vector<std::string_view> out;
    while (s.size() >= 8) {
        std::uint32_t size = 0;
        for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(s[i]);
        // A size below 8 cannot cover the header and, if 0, would keep the loop from advancing.
        // The walk ends there, or at a box that overruns the input, and keeps the boxes found so
        // far.
        if (size < 8 || size > s.size()) break;
        out.push_back(s.substr(0, size));
        s.remove_prefix(size);
    }
    return out;
}

// `skip` is the length of the parent's header: 8 for a plain box, 12 for a full box, 0 when `s` is
// a whole file. The result is a view into `s`, which must outlive it.
std::string_view child(std::string_view s, std::string_view type, std::size_t skip = 8) {
    for (auto b : children(s.substr(skip)))
        if (b.substr(4, 4) == type) return b;
    throw std::runtime_error("no " + std::string(type) + " box");
}

struct Item {
    std::uint32_t id = 0;
    std::string type;
    bool hidden = false;
    std::vector<int> properties;  // 1-based, the high bit marks an essential one
    std::string data;
    // Puts the data in the idat box inside meta instead of in mdat, which changes what its iloc
    // offset is counted from.
    bool inIdat = false;
};
struct Reference {
    std::string type;
    std::uint32_t from = 0;
    std::vector<std::uint32_t> to;
};

// A HEIF file of these items, their properties and references, with the
// coded data in one mdat box and `padding` bytes of free box after it.
std::string heifFile(const std::vector<std::string>& properties, const std::vector<Item>& items,
                     const std::vector<Reference>& references, std::uint32_t primary, std::size_t padding) {
    const std::string ftyp = box("ftyp", std::string("heic") + be(0, 4) + "mif1heic");
    std::string infos, refs, associations, idat, mdat;
    for (const auto& i : items) {
        // Flag 1 marks the item as hidden. The zero 16-bit field after the id means no protection,
        // and the final zero byte is an empty item name.
        infos += fullBox("infe", 2, i.hidden ? 1 : 0, be(i.id, 2) + be(0, 2) + i.type + std::string(1, '\0'));
        // With ipma version 0 and flags 0 an association is one byte, the essential bit plus a
        // 7-bit index, so an index cannot go above 127.
        associations += be(i.id, 2) + be(i.properties.size(), 1);
        for (int p : i.properties) associations += be(std::uint64_t(p), 1);
        (i.inIdat ? idat : mdat) += i.data;
    }
    for (const auto& r : references) {
        std::string payload = be(r.from, 2) + be(r.to.size(), 2);
        for (auto to : r.to) payload += be(to, 2);
        refs += box(r.type, payload);
    }
    std::string ipco;
    for (const auto& p : properties) ipco += p;
    // The iloc box inside meta holds file offsets that depend on the size of meta itself. The
    // offsets have a fixed width, so the size is the same for whatever `mdatStart` is passed, and
    // a first call with 0 can measure it.
    auto meta = [&](std::uint64_t mdatStart) {
        // 0x44 declares 4-byte offsets and 4-byte lengths; the zero byte after it declares no base
        // offset and no extent index.
        std::string locations = be(0x44, 1) + be(0, 1) + be(items.size(), 2);
        std::uint64_t inMdat = mdatStart, inIdat = 0;
        for (const auto& i : items) {
            // Two running positions: mdat data is located from the start of the file, idat data
            // from the start of the idat payload. Both follow the order in which the data was
            // appended above.
            std::uint64_t& at = i.inIdat ? inIdat : inMdat;
            locations += be(i.id, 2) + be(i.inIdat ? 1 : 0, 2) + be(0, 2) + be(1, 2) + be(at, 4) + be(i.data.size(), 4);
            at += i.data.size();
        }
        return fullBox("meta", 0, 0,
                       fullBox("hdlr", 0, 0, be(0, 4) + "pict" + std::string(13, '\0')) +
                           fullBox("pitm", 0, 0, be(primary, 2)) + fullBox("iloc", 1, 0, locations) +
                           fullBox("iinf", 0, 0, be(items.size(), 2) + infos) + fullBox("iref", 0, 0, refs) +
                           box("iprp", box("ipco", ipco) + fullBox("ipma", 0, 0, be(items.size(), 4) + associations)) +
                           box("idat", idat));
    };
    // The 8 is the header of the mdat box, as offsets must point at its payload.
    const std::uint64_t mdatStart = ftyp.size() + meta(0).size() + 8;
    std::string out = ftyp + meta(mdatStart) + box("mdat", mdat);
    if (padding > 0) out += box("free", std::string(padding, '\0'));
    return out;
}

std::string ispe(int width, int height) { return fullBox("ispe", 0, 0, be(width, 4) + be(height, 4)); }

constexpr int kEssential = 0x80;

// The bits of a NAL unit's payload, emulation prevention bytes removed, and
// back.
std::vector<bool> payloadBits(std::string_view nal) {
    std::vector<bool> out;
    for (const char c : HeifItems::unescapedNal(nal))
        for (int i = 7; i >= 0; --i) out.push_back(((static_cast<unsigned char>(c) >> i) & 1) != 0);
    return out;
}

// Puts a byte 03 before a byte of 0 to 3 that follows two zero bytes, so 00 00 01 becomes 00 00 03
// 01 and cannot be taken for a start code. Bits beyond the last full byte are dropped, so callers
// pad first.
std::string nalFromBits(const std::vector<bool>& bits) {
    std::string out;
    int zeros = 0;
    for (std::size_t i = 0; i + 8 <= bits.size(); i += 8) {
        unsigned b = 0;
        for (std::size_t j = 0; j < 8; ++j) b = (b << 1) | (bits[i + j] ? 1U : 0U);
        if (zeros >= 2 && b <= 3) {
            out += '\x03';
            zeros = 0;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out += char(b);
    }
    return out;
}

// Exp-Golomb code: as many zeros as there are bits after the leading one of v + 1, then v + 1
// itself. For 4 that is 5, binary 101, written as 00101.
void putUe(std::vector<bool>& bits, std::uint64_t v) {
    const std::uint64_t coded = v + 1;
    int length = 0;
    while ((coded >> length) > 1) ++length;
    for (int i = 0; i < length; ++i) bits.push_back(false);
    for (int i = length; i >= 0; --i) bits.push_back(((coded >> i) & 1) != 0);
}

// The sequence parameter set with another picture size: the bits before
// pic_width_in_luma_samples, the new size, then the rest realigned.
std::string resizedSps(std::string_view nal, int width, int height) {
    const auto bits = payloadBits(nal);
    std::size_t at = 0;
    auto skip = [&](std::size_t n) { at += n; };
    auto read = [&](std::size_t n) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 1) | (bits.at(at++) ? 1 : 0);
        return v;
    };
    // The inverse of putUe: 00101 has two leading zeros, then the bits 01, giving 4 - 1 + 1 = 4.
    // Running past the end throws through at().
    auto readUe = [&] {
        int zeros = 0;
        while (!bits.at(at++)) ++zeros;
        return (std::uint64_t(1) << zeros) - 1 + read(std::size_t(zeros));
    };
    // The 16-bit NAL header and the 4-bit id of the video parameter set.
    skip(16 + 4);
    const auto subLayers = read(3);
    // The temporal nesting flag, then 96 bits of general profile, tier and level. With sub-layers
    // more fields would follow and the positions below would be wrong, hence the throw.
    skip(1 + 96);
    if (subLayers != 0) throw std::runtime_error("sub-layers in the test encoder's SPS");
    readUe();
    // Chroma format 3 (4:4:4) is followed by one extra flag, which has to be stepped over.
    if (readUe() == 3) skip(1);
    std::vector<bool> out(bits.begin(), bits.begin() + std::ptrdiff_t(at));
    // Steps over the old width and height, so that the copy of the remaining bits starts after
    // them.
    readUe();
    readUe();
    putUe(out, std::uint64_t(width));
    putUe(out, std::uint64_t(height));
    // The new size codes can differ in length from the old ones, which shifts the stop bit. The
    // old trailing zeros are therefore cut and the result is padded to a full byte again.
    std::size_t end = bits.size();
    while (end > at && !bits[end - 1]) --end;  // the stop bit is the last one
    out.insert(out.end(), bits.begin() + std::ptrdiff_t(at), bits.begin() + std::ptrdiff_t(end));
    while (out.size() % 8 != 0) out.push_back(false);
    return nalFromBits(out);
}

}  // namespace

// Leaves the `width` and `height` members as they were, so heifPicture still writes the old size
// in its ispe property while the parameter set declares the new one.
HevcPicture withDeclaredFrame(HevcPicture picture, int width, int height) {
    const std::string config = picture.config;  // size, "hvcC", 22 bytes, arrays
    // The 22 fixed bytes and the count of NAL arrays, taken without the box header, which box()
    // writes anew for the changed length.
    std::string rebuilt = config.substr(8, 23);
    std::size_t at = 8 + 23;
    for (int a = 0; a < static_cast<unsigned char>(config[8 + 22]); ++a) {
        const auto type = static_cast<unsigned char>(config[at]) & 0x3F;
        const int units =
            (static_cast<unsigned char>(config[at + 1]) << 8) | static_cast<unsigned char>(config[at + 2]);
        rebuilt += config.substr(at, 3);
        at += 3;
        for (int u = 0; u < units; ++u) {
            const std::size_t length =
                (std::size_t(static_cast<unsigned char>(config[at])) << 8) | static_cast<unsigned char>(config[at + 1]);
            std::string nal = config.substr(at + 2, length);
            // NAL type 33 is the HEVC sequence parameter set; units of other types are copied as
            // they are.
            if (type == 33) nal = resizedSps(nal, width, height);
            rebuilt += be(nal.size(), 2) + nal;
            // Advances by the old length, since `at` walks the source while `rebuilt` may already
            // have a different size.
            at += 2 + length;
        }
    }
    picture.config = box("hvcC", rebuilt);
    return picture;
}

std::string heifPicture(const HevcPicture& picture) {
    return heifFile({picture.config, ispe(picture.width, picture.height)},
                    {{1, "hvc1", false, {kEssential | 1, 2}, picture.data}}, {}, 1, 0);
}

// Takes the first hvcC box and the whole mdat payload as the picture, which relies on the encoder
// writing a single coded image. Throws when nothing could be encoded or a box is absent.
HevcPicture hevcPicture(const Image& image, double quality) {
    const auto heic = ImageCodec::encodeHeic(image, quality);
    if (!heic) throw std::runtime_error("no HEVC encoder");
    const std::string_view file(*heic);
    const auto meta = child(file, "meta", 0);
    const auto ipco = child(child(meta, "iprp", 12), "ipco");
    return {std::string(child(ipco, "hvcC")), std::string(child(file, "mdat", 0).substr(8)), image.width, image.height};
}

std::string heifGrid(const std::vector<HevcPicture>& tiles, int rows, int cols, const std::vector<int>& cells,
                     std::size_t padding) {
    // at() throws for an empty list. The first tile's size stands for them all.
    const int tw = tiles.at(0).width, th = tiles.at(0).height;
    std::vector<std::string> properties;
    std::vector<Item> items;
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        properties.push_back(tiles[t].config);
        items.push_back({std::uint32_t(t + 1), "hvc1", true, {kEssential | int(t + 1)}, tiles[t].data});
    }
    properties.push_back(ispe(tw, th));
    properties.push_back(ispe(tw * cols, th * rows));
    // With one tile, property 1 is its configuration, 2 the tile size and 3 the grid size; item 1
    // is the tile and item 2 the grid.
    const int tileSize = int(properties.size()) - 1, gridSize = int(properties.size());
    for (auto& i : items) i.properties.push_back(tileSize);
    const auto grid = std::uint32_t(tiles.size() + 1);
    // Version 0 and flags 0 select 16-bit output dimensions, so neither side may pass 65535. Rows
    // and columns are stored less one, in a byte each.
    const std::string descriptor =
        be(0, 1) + be(0, 1) + be(rows - 1, 1) + be(cols - 1, 1) + be(tw * cols, 2) + be(th * rows, 2);
    items.push_back({grid, "grid", false, {gridSize}, descriptor, true});
    Reference tilesOf{"dimg", grid, {}};
    // The order of the references assigns tiles to cells row by row, and one tile may be named
    // repeatedly. `cells` should hold rows x cols entries; this is not checked here.
    for (int c : cells) tilesOf.to.push_back(std::uint32_t(c + 1));
    return heifFile(properties, items, {tilesOf}, grid, padding);
}

std::string expandingHeifGrid(std::size_t padding) {
    // Encoded on the first call and reused later, as `padding` does not affect the tile.
    static const HevcPicture tile = hevcPicture(flat(512, 512, 128), 0.3);
    return heifGrid({tile}, 27, 27, std::vector<int>(27 * 27, 0), padding);
}

std::string heifWithThumbnail(const HevcPicture& picture, const HevcPicture& thumbnail) {
    const std::vector<std::string> properties{picture.config, ispe(picture.width, picture.height), thumbnail.config,
                                              ispe(thumbnail.width, thumbnail.height)};
    const std::vector<Item> items{{1, "hvc1", false, {kEssential | 1, 2}, picture.data},
                                  {2, "hvc1", false, {kEssential | 3, 4}, thumbnail.data}};
    // The reference runs from the thumbnail, item 2, to the picture it stands for, item 1, which
    // is also the primary item.
    return heifFile(properties, items, {{"thmb", 2, {1}}}, 1, 0);
}

std::string expandingJpeg(const Image& base, int side, std::size_t scanBytes, std::size_t fileBytes) {
    std::string jpeg = *ImageCodec::encodeJpeg(base, 98, {exifBlock(6, "2024:01:01 00:00:00", 0, 0), {}});
    const auto sof = jpeg.find("\xff\xc0");
    const auto sos = jpeg.find("\xff\xda");
    if (sof == std::string::npos || sos == std::string::npos) throw std::runtime_error("no frame or scan");
    // After the marker come a 2-byte length and a 1-byte precision, so height and width start at
    // offset 5. The replacement is equally long, which keeps `sos` valid.
    jpeg.replace(sof + 5, 4, be(std::uint64_t(side), 2) + be(std::uint64_t(side), 2));
    // The length in the scan header counts itself but not the marker, so the coded data starts at
    // sos + 2 + length.
    const std::size_t scanStart =
        sos + 2 +
        ((std::size_t(static_cast<unsigned char>(jpeg[sos + 2])) << 8) | static_cast<unsigned char>(jpeg[sos + 3]));
    if (jpeg.size() < scanStart + scanBytes) throw std::runtime_error("the base picture has too little data");
    jpeg.resize(scanStart + scanBytes);
    std::string comments;
    while (jpeg.size() + comments.size() + 4 < fileBytes) {
        // A segment costs 4 bytes beside its text, and its 16-bit length cannot exceed 65535,
        // hence the split. With 100,000 bytes to fill, the first takes 60,004 and the second the
        // other 39,996.
        const std::size_t n = std::min<std::size_t>(60'000, fileBytes - jpeg.size() - comments.size() - 4);
        comments += "\xff\xfe" + be(n + 2, 2) + std::string(n, 'c');
    }
    // Inserted before the scan, after the cut, so the file still ends in exactly `scanBytes` bytes
    // of coded data.
    jpeg.insert(sos, comments);
    return jpeg;
}

std::optional<std::string> realPhotograph() {
    int fds[2];
    // Close-on-exec shuts both pipe ends in the tool; the copy that dup2 makes on standard output
    // stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        // Debian's ImageMagick 6 by its own name, else whichever convert there is.
        for (const char* tool : {"/usr/bin/convert-im6.q16", "convert"})
            ::execlp(tool, tool, "rose:", "-quality", "95", "jpg:-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    // Reads to the end before waiting, since a child blocked on a full pipe would never exit. The
    // end arrives only once this process has closed its own write end. After a failed fork it
    // arrives at once.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    // Exit status 127 from the child, when neither tool could be started, ends up here too.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty())
        return std::nullopt;
    return out;
}

}  // namespace tessary::test

/*
 * Assembles Mach-O files byte by byte, and app bundles around them. A thin image is laid out as
 * header, load commands, filler code and, if wanted, a signature blob; sizes and offsets not known
 * in time are written as zero and patched later. The header and load commands follow the image's
 * byte order, while signature blobs and universal headers are big-endian throughout. A universal
 * file wraps finished images without changing them, since offsets inside an image count from its
 * own start.
 */
#include "MachOFixture.h"

namespace tessary::test {
namespace {

// Appends one word, most significant byte first when `big` is set: 0x01000007 becomes 01 00 00 07,
// otherwise 07 00 00 01.
void put32(std::vector<unsigned char>& out, std::uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) {
        const int shift = big ? (24 - 8 * i) : (8 * i);
        out.push_back(static_cast<unsigned char>((v >> shift) & 0xff));
    }
}
// Overwrites a word already in the buffer without growing it, so `at` + 4 must not exceed the
// size.
void set32(std::vector<unsigned char>& out, std::size_t at, std::uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) {
        const int shift = big ? (24 - 8 * i) : (8 * i);
        out[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>((v >> shift) & 0xff);
    }
}

}  // namespace

std::vector<unsigned char> MachOImage::build() const {
    const bool be = bigEndian;
    std::vector<unsigned char> out;
    put32(out, is64 ? 0xfeedfacf : 0xfeedface, be);
    put32(out, 0x01000007, be);  // cputype
    put32(out, 3, be);           // cpusubtype
    put32(out, 2, be);           // MH_EXECUTE
    const std::uint32_t ncmds = codeSignatureCommand ? 2 : 1;
    put32(out, ncmds, be);
    // The size of the commands is unknown until they are written, so its place is remembered and a
    // zero stands in.
    const std::size_t sizeofcmdsAt = out.size();
    put32(out, 0, be);
    put32(out, 0, be);  // flags
    // The 64-bit header has one more reserved word, 32 bytes instead of 28, and the commands start
    // after it.
    if (is64) put32(out, 0, be);
    const std::size_t cmdsStart = out.size();
    // An unrelated command first (LC_UUID, 24 bytes), so the reader has to walk.
    put32(out, 0x1b, be);
    put32(out, 24, be);
    for (int i = 0; i < 16; ++i) out.push_back(static_cast<unsigned char>(i));
    std::size_t sigCmdAt = 0;
    if (codeSignatureCommand) {
        sigCmdAt = out.size();
        put32(out, 0x1d, be);
        put32(out, 16, be);
        // File offset and size of the signature, at bytes 8 and 12 of this command; both are
        // patched once the blob exists.
        put32(out, 0, be);
        put32(out, 0, be);
    }
    // Gives 24 for the unrelated command alone, or 40 with the 16-byte signature command.
    set32(out, sizeofcmdsAt, static_cast<std::uint32_t>(out.size() - cmdsStart), be);
    // Some "code".
    for (int i = 0; i < 64; ++i) out.push_back(0x90);
    while (out.size() % 16 != 0) out.push_back(0);
    // Without the command nothing could point to a signature, so `codeDirectory` and
    // `entitlements` have no effect in that case.
    if (!codeSignatureCommand) return out;

    // The super blob, always big-endian.
    std::vector<std::pair<std::uint32_t, std::vector<unsigned char>>> blobs;
    // Just a magic, a length of 44 (8 header bytes and 36 zeros) and an empty body: enough to be
    // present, not to be verified.
    if (codeDirectory) {
        std::vector<unsigned char> cd;
        put32(cd, 0xfade0c02, true);
        put32(cd, 44, true);
        for (int i = 0; i < 36; ++i) cd.push_back(0);
        blobs.emplace_back(0, cd);
    }
    if (entitlements) {
        std::vector<unsigned char> ent;
        put32(ent, 0xfade7171, true);
        // The length in a blob's header counts the 8 header bytes as well as the text.
        put32(ent, static_cast<std::uint32_t>(8 + entitlements->size()), true);
        ent.insert(ent.end(), entitlements->begin(), entitlements->end());
        blobs.emplace_back(5, ent);
    }
    std::vector<unsigned char> sb;
    put32(sb, 0xfade0cc0, true);
    put32(sb, 0, true);
    put32(sb, static_cast<std::uint32_t>(blobs.size()), true);
    // Blob offsets count from the start of the super blob: 12 header bytes plus 8 for each index
    // entry. With both blobs the code directory is at 28 and the entitlements at 28 + 44 = 72.
    std::size_t offset = 12 + 8 * blobs.size();
    for (const auto& [type, data] : blobs) {
        put32(sb, type, true);
        put32(sb, static_cast<std::uint32_t>(offset), true);
        offset += data.size();
    }
    for (const auto& [type, data] : blobs) sb.insert(sb.end(), data.begin(), data.end());
    set32(sb, 4, static_cast<std::uint32_t>(sb.size()), true);

    // The padding above leaves this a multiple of 16: a signed 64-bit image has 32 + 40 + 64 = 136
    // bytes, so the signature starts at 144.
    const std::size_t dataoff = out.size();
    out.insert(out.end(), sb.begin(), sb.end());
    set32(out, sigCmdAt + 8, static_cast<std::uint32_t>(dataoff), be);
    set32(out, sigCmdAt + 12, static_cast<std::uint32_t>(sb.size()), be);
    return out;
}

std::vector<unsigned char> buildFat(const std::vector<std::vector<unsigned char>>& slices, bool wide) {
    std::vector<unsigned char> out;
    put32(out, wide ? 0xcafebabf : 0xcafebabe, true);
    put32(out, static_cast<std::uint32_t>(slices.size()), true);
    const std::size_t entry = wide ? 32 : 20;
    std::size_t offset = 8 + entry * slices.size();
    // Rounds up to a 4096-byte boundary. One narrow entry ends at 28, so its slice starts at 4096;
    // if that slice has 1000 bytes, the next starts at 8192.
    offset = (offset + 4095) / 4096 * 4096;
    std::vector<std::size_t> offsets;
    for (const auto& s : slices) {
        offsets.push_back(offset);
        offset = (offset + s.size() + 4095) / 4096 * 4096;
    }
    for (std::size_t i = 0; i < slices.size(); ++i) {
        // Adding the index gives each slice a different CPU type, whatever the image itself says.
        put32(out, 0x01000007 + static_cast<std::uint32_t>(i), true);
        put32(out, 3, true);
        if (wide) {
            // The wide form has 64-bit offsets and sizes, written as a zero high word and then the
            // low word.
            put32(out, 0, true);
            put32(out, static_cast<std::uint32_t>(offsets[i]), true);
            put32(out, 0, true);
            put32(out, static_cast<std::uint32_t>(slices[i].size()), true);
            // The alignment is a power of two: 2^12 = 4096, matching the rounding above.
            put32(out, 12, true);
            put32(out, 0, true);
        } else {
            put32(out, static_cast<std::uint32_t>(offsets[i]), true);
            put32(out, static_cast<std::uint32_t>(slices[i].size()), true);
            put32(out, 12, true);
        }
    }
    for (std::size_t i = 0; i < slices.size(); ++i) {
        // Pads with zeros up to the slice's place. The offsets never fall below what is already
        // written, so this cannot cut anything off.
        out.resize(offsets[i], 0);
        out.insert(out.end(), slices[i].begin(), slices[i].end());
    }
    return out;
}

std::string entitlementsWithGroups(const std::vector<std::string>& groups) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict>"
        "<key>com.apple.security.app-sandbox</key><true/>"
        "<key>com.apple.security.application-groups</key><array>";
    // Names are inserted unescaped, so they must not contain XML markup characters.
    for (const auto& g : groups) xml += "<string>" + g + "</string>";
    xml += "</array></dict></plist>\n";
    return xml;
}

}  // namespace tessary::test

#include "support/TempDir.h"

namespace tessary::test {

std::filesystem::path writeBundle(const TempDir& dir, const std::string& rel, const std::optional<std::string>& id,
                                  const std::optional<MachOImage>& image, const std::string& executable) {
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleExecutable</key><string>" +
        executable + "</string>";
    if (id) plist += "<key>CFBundleIdentifier</key><string>" + *id + "</string>";
    plist += "<key>CFBundleName</key><string>Bundle</string></dict></plist>\n";
    dir.write(rel + "/Contents/Info.plist", plist);
    if (image) {
        const auto bytes = image->build();
        dir.write(rel + "/Contents/MacOS/" + executable, std::string(bytes.begin(), bytes.end()));
    }
    return dir / rel;
}

}  // namespace tessary::test

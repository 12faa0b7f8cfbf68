/*
 * Makes, parses, prints and hashes 128-bit identifiers. All of it works on one array of 16 bytes
 * in the order the text shows them, so parse() and text() undo each other except that lower-case
 * digits come back in upper case.
 */
#include "core/support/Uuid.h"

#include <cstring>
#include <random>

namespace tessary {
namespace {

// One generator per thread, seeded from the operating system, so that ids can
// be made concurrently by the scan workers without a lock.
std::mt19937_64& generator() {
    thread_local std::mt19937_64 gen = [] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }();
    return gen;
}

int hexValue(char c) {
    // Gives 0 to 15, or -1 for anything else: 'c' and 'C' both give 12.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

Uuid Uuid::random() {
    Uuid u;
    auto& gen = generator();
    const std::uint64_t hi = gen();
    const std::uint64_t lo = gen();
    for (int i = 0; i < 8; ++i) {
        // Highest byte first: i = 0 shifts by 56, i = 7 by 0.
        u.bytes[i] = static_cast<std::uint8_t>(hi >> (56 - 8 * i));
        u.bytes[8 + i] = static_cast<std::uint8_t>(lo >> (56 - 8 * i));
    }
    // Only the high bits are overwritten, leaving 122 random ones: 0xAB here becomes 0x4B, and
    // 0xFF in byte 8 becomes 0xBF.
    u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);  // version 4
    u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // The fixed length keeps text[i + 1] in range below and makes the 32 digits fill exactly 16
    // bytes.
    if (text.size() != 36) return std::nullopt;
    Uuid u;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int h = hexValue(text[i]);
        const int l = hexValue(text[i + 1]);
        if (h < 0 || l < 0 || isDashPosition(i + 1)) return std::nullopt;
        u.bytes[byte++] = static_cast<std::uint8_t>(h << 4 | l);
        i += 2;
    }
    return u;
}

std::string Uuid::text() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes fall before these bytes: four bytes are eight digits, then three groups of two
        // bytes each.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return out;
}

bool Uuid::isNil() const {
    for (auto b : bytes)
        if (b != 0) return false;
    return true;
}

}  // namespace tessary

std::size_t std::hash<tessary::Uuid>::operator()(const tessary::Uuid& u) const noexcept {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, u.bytes.data(), 8);
    std::memcpy(&b, u.bytes.data() + 8, 8);
    // Without the multiplication, every id whose two halves are equal would hash to 0. The halves
    // are read in the machine's byte order, so the value can differ between machines and does not
    // suit storage.
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
}

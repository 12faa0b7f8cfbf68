/*
 * Gives a duplicate-scan candidate its cache key and its place in the keeper order. The key joins
 * the identifier with the facts that change when a file is replaced, writing doubles through one
 * fixed text form. The keeper order compares one property after another and falls back on the
 * identifiers, which are compared by bytes when both are ASCII and in Unicode-composed form
 * otherwise.
 */
#include "core/fingerprint/VideoDupCandidate.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace tessary {
namespace {

bool isAscii(std::string_view s) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as ASCII.
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// UTF-8 in NFC; text that is not valid UTF-8 is compared as it stands.
std::string composed(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return std::string(s);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
    if (text.isBogus()) return std::string(s);
    icu::UnicodeString normal = nfc->normalize(text, status);
    if (U_FAILURE(status)) return std::string(s);
    std::string out;
    normal.toUTF8String(out);
    return out;
}

}  // namespace

std::string shortestDecimal(double value) {
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Zero is kept out of the exponent branch despite being below 1e-4, so it becomes "0.0".
    // 0.00005 takes that branch and gives "5e-05".
    const bool scientific = std::isfinite(value) && value != 0 && (magnitude >= 9007199254740992.0 || magnitude < 1e-4);
    const auto [end, ec] = scientific ? std::to_chars(buffer, buffer + sizeof buffer, value)
                                      : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string out = ec == std::errc{} ? std::string(buffer, end) : std::string("nan");
    // Whole numbers come out of to_chars without a point: 12 gives "12" and becomes "12.0".
    // Infinity and NaN are left without a suffix.
    if (std::isfinite(value) && out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

std::optional<std::string> VideoDupCandidate::cacheKey() const {
    if (!modificationDate) return std::nullopt;
    return localIdentifier + "|" + shortestDecimal(Json::secondsSinceReference(*modificationDate)) + "|" +
           std::to_string(byteSize) + "|" + shortestDecimal(duration) + "|" + std::to_string(pixelWidth) + "x" +
           std::to_string(pixelHeight);
}

bool VideoDupCandidate::identifierLess(std::string_view a, std::string_view b) {
    // UTF-8 byte order is the order of the scalar values it encodes.
    if (isAscii(a) && isAscii(b)) return a < b;
    return composed(a) < composed(b);
}

bool VideoDupCandidate::prefers(const VideoDupCandidate& a, const VideoDupCandidate& b) {
    if (a.isFavorite != b.isFavorite) return a.isFavorite;
    // Multiplied as doubles, since the product of two 64-bit sides could overflow as an integer.
    const double pixelsA = static_cast<double>(a.pixelWidth) * static_cast<double>(a.pixelHeight);
    const double pixelsB = static_cast<double>(b.pixelWidth) * static_cast<double>(b.pixelHeight);
    if (pixelsA != pixelsB) return pixelsA > pixelsB;
    if (a.byteSize != b.byteSize) return a.byteSize > b.byteSize;
    if (a.creationDate != b.creationDate) {
        // A missing date counts as the most distant future.
        if (!a.creationDate) return false;
        if (!b.creationDate) return true;
        return *a.creationDate < *b.creationDate;
    }
    // Answers equal identifiers without composing them; a strict order must be false for equal
    // elements.
    if (a.localIdentifier == b.localIdentifier) return false;
    return identifierLess(a.localIdentifier, b.localIdentifier);
}

}  // namespace tessary

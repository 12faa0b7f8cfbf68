/*
 * Converts between JSON values and the program's own types, refusing what does not fit. Text
 * enters through parseText, which returns its errors as values, whereas the readers in detail
 * report a wrong type or range by throwing DecodeError through fail. Such an error starts without
 * a place, and within adds one as it passes outward. Dates travel as seconds since 2001, held to
 * whole microseconds. Names that are not valid UTF-8 are stored percent-encoded under a second
 * key, so putName and name must agree on that key.
 */
#include "core/support/Json.h"

#include <cmath>

#include "platform/Paths.h"

namespace tessary::Json {
namespace {

// 2001-01-01T00:00:00Z in Unix time.
constexpr std::int64_t kReferenceUnixSeconds = 978307200;

std::string describe(std::string_view where, std::string_view what) {
    if (where.empty()) return std::string(what);
    std::string s(where);
    s += ": ";
    s += what;
    return s;
}

// Far deeper than any document written here. The parser builds a value and
// a container per level (4 MiB of "[" took over 300 MB and seconds), and the
// writer and the checks below go down one call per level.
constexpr std::size_t kMaxNesting = 256;

// Whether no array or object in the text lies more than `limit` deep,
// counted outside strings: one pass before the parser ever allocates.
bool nestedWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets behind it stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth test in the condition keeps an unmatched closing bracket from wrapping the
            // unsigned count round; the parser is left to reject such text.
            --depth;
        }
    }
    return true;
}

[[noreturn]] void wrongType(std::string_view expected, const Value& j) {
    fail("expected " + std::string(expected) + ", found " + std::string(typeName(j)));
}

}  // namespace

DecodeError::DecodeError(std::string where, std::string what)
    : std::runtime_error(describe(where, what)), where_(std::move(where)), reason_(std::move(what)) {}

// Builds a new error from the stored place and reason, not from what(), which already has the two
// joined. Outer "items" with place "[3].size" gives "items[3].size", and outer "item" with place
// "size" gives "item.size".
DecodeError DecodeError::within(std::string_view outer) const {
    std::string w(outer);
    if (!where_.empty()) {
        if (where_.front() != '[' && where_.front() != '.') w += '.';
        w += where_;
    }
    return DecodeError(std::move(w), reason_);
}

void fail(std::string what) { throw DecodeError({}, std::move(what)); }

std::string_view typeName(const Value& j) {
    switch (j.type()) {
        case Value::value_t::null:
            return "null";
        case Value::value_t::object:
            return "an object";
        case Value::value_t::array:
            return "an array";
        case Value::value_t::string:
            return "a string";
        case Value::value_t::boolean:
            return "a boolean";
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
            return "an integer";
        case Value::value_t::number_float:
            return "a number";
        case Value::value_t::binary:
            return "binary data";
        case Value::value_t::discarded:
            return "nothing";
    }
    return "an unknown value";
}

double secondsSinceReference(Date d) {
    using namespace std::chrono;
    // Extended precision holds every nanosecond count exactly, and cannot
    // overflow at the ends of the clock's range.
    const auto ns = duration_cast<nanoseconds>(d.time_since_epoch()).count();
    // The subtraction happens before narrowing to double, so the digits go to the distance from
    // 2001 and not to the larger Unix count. Unix time 978307201.5 gives 1.5.
    return static_cast<double>(static_cast<long double>(ns) / 1.0e9L - static_cast<long double>(kReferenceUnixSeconds));
}

std::optional<Date> dateFromReferenceSeconds(double seconds) {
    using namespace std::chrono;
    // NaN must be stopped here: it would pass both limit comparisons below and reach the rounding.
    if (!std::isfinite(seconds)) return std::nullopt;
    // Dates beyond what the clock holds (about 1678 to 2262) are pinned to
    // its ends, so a far sentinel date does not make a document unreadable.
    constexpr double kLimit = 8.0e9;
    static const Date latest{floor<microseconds>(system_clock::duration::max())};
    static const Date earliest{ceil<microseconds>(system_clock::duration::min())};
    // Both limits are tested before any conversion. Within them the product is at most 8.0e15
    // microseconds, and adding the 2001 offset gives about 8.98e9 seconds at most, below the
    // clock's end near 9.22e9. The two pinned ends lie outside the limits themselves, so once
    // written they read back as the same dates.
    if (seconds > kLimit) return latest;
    if (seconds < -kLimit) return earliest;
    // The extended product keeps the rounding to whole microseconds exact.
    const long long micros = std::llroundl(static_cast<long double>(seconds) * 1.0e6L);
    return Date(
        duration_cast<system_clock::duration>(microseconds(micros) + std::chrono::seconds(kReferenceUnixSeconds)));
}

Date storedDate(Date d) {
    using namespace std::chrono;
    return Date(duration_cast<system_clock::duration>(round<microseconds>(d.time_since_epoch())));
}

namespace detail {

void readInt64(const Value& j, std::int64_t& out) {
    // is_number_integer is also true for unsigned values, hence the second test. The parser stores
    // non-negative integers as unsigned, so ordinary counts take the next branch.
    if (j.is_number_integer() && !j.is_number_unsigned()) {
        out = j.get<std::int64_t>();
    } else if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        // Without this test 9223372036854775808 would turn negative in the cast.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fail("integer out of range");
        out = static_cast<std::int64_t>(u);
    } else if (j.is_number_float()) {
        // Some writers put integral values as 12.0; accept those exactly,
        // never a fraction.
        const double d = j.get<double>();
        // The lower bound, -2^63, is exact as a double and allowed. The upper bound is 2^63 itself
        // and excluded, since the largest int64 has no exact double. Every value that passes can
        // therefore be cast without overflow.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
            fail("expected an integer, found a fractional number");
        out = static_cast<std::int64_t>(d);
    } else {
        wrongType("an integer", j);
    }
}

void readUInt64(const Value& j, std::uint64_t& out) {
    if (j.is_number_unsigned()) {
        out = j.get<std::uint64_t>();
    } else if (j.is_number_integer()) {
        // Only signed values get here, such as a negative literal or a signed integer set in code;
        // the latter is accepted when it is not negative.
        const auto v = j.get<std::int64_t>();
        if (v < 0) fail("negative value for an unsigned integer");
        out = static_cast<std::uint64_t>(v);
    } else if (j.is_number_float()) {
        const double d = j.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d || d < 0 || d >= 1.8446744073709552e19)
            fail("expected an unsigned integer, found a fractional or negative number");
        out = static_cast<std::uint64_t>(d);
    } else {
        wrongType("an unsigned integer", j);
    }
}

// Integers are accepted too, so 5 reads as 5.0; one too large for a double's 53 bits is rounded.
void readDouble(const Value& j, double& out) {
    if (!j.is_number()) wrongType("a number", j);
    out = j.get<double>();
}

void readString(const Value& j, std::string& out) {
    if (!j.is_string()) wrongType("a string", j);
    out = j.get_ref<const std::string&>();
}

void readBool(const Value& j, bool& out) {
    if (!j.is_boolean()) wrongType("a boolean", j);
    out = j.get<bool>();
}

void readUuid(const Value& j, Uuid& out) {
    if (!j.is_string()) wrongType("a UUID string", j);
    auto u = Uuid::parse(j.get_ref<const std::string&>());
    if (!u) fail("\"" + j.get<std::string>() + "\" is not a UUID");
    out = *u;
}

void readDate(const Value& j, Date& out) {
    double s = 0;
    readDouble(j, s);
    auto d = dateFromReferenceSeconds(s);
    // Reached only for a number that is not finite, since far dates are pinned and not refused.
    if (!d) fail("date out of range");
    out = *d;
}

// A missing key gives nullptr, while a key holding null gives a pointer to that null value, so
// callers can tell them apart. The pointer refers into obj and must not outlive it.
const Value* member(const Value& obj, std::string_view key) {
    if (!obj.is_object()) wrongType("an object", obj);
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

void requireObject(const Value& j) {
    if (!j.is_object()) wrongType("an object", j);
}

void requireArray(const Value& j) {
    if (!j.is_array()) wrongType("an array", j);
}

}  // namespace detail

std::expected<Value, JsonError> parseText(std::string_view text) {
    if (!nestedWithin(text, kMaxNesting)) return std::unexpected(JsonError{"JSON text nested too deeply"});
    // With exceptions off, malformed text comes back as a discarded value, which must be tested
    // before use.
    Value v = Value::parse(text, nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded()) return std::unexpected(JsonError{"malformed JSON text"});
    return v;
}

// JSON has no NaN or infinity, and dump writes them as null, so such a loss has to be found before
// writing. Empty containers and values that are not numbers pass.
bool allNumbersFinite(const Value& v) {
    if (v.is_number_float()) return std::isfinite(v.get<double>());
    if (v.is_structured()) {
        for (const auto& e : v)
            if (!allNumbersFinite(e)) return false;
    }
    return true;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t more = 0;
        std::uint32_t value = 0;
        // The smallest value that needs this many bytes. C0 AF decodes to 0x2F, below 0x80, and is
        // refused as overlong, while E2 82 AC gives 0x20AC, above 0x800, and passes.
        std::uint32_t least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            more = 1, value = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, value = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, value = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // The lead byte and its followers need more + 1 bytes, so a sequence cut off at the end
        // fails here and the loop below stays within the text.
        if (text.size() - i <= more) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        // Surrogate halves are refused as well, although their three-byte form is otherwise well
        // made.
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

// For key "file" the name goes under "file" as it is, or under "fileEscaped" when its bytes are
// not UTF-8. File names on Linux may hold such bytes, and dump would replace them.
void putName(Value& obj, std::string_view key, std::string_view name) {
    if (isValidUtf8(name)) {
        obj[std::string(key)] = std::string(name);
    } else {
        obj[std::string(key) + "Escaped"] = Paths::percentEncoded(name);
    }
}

// The plain key wins: if it is there but not a string, the result is empty and the escaped key is
// not tried.
std::optional<std::string> name(const Value& obj, std::string_view key) {
    if (!obj.is_object()) return std::nullopt;
    if (auto it = obj.find(std::string(key)); it != obj.end()) {
        if (!it->is_string()) return std::nullopt;
        return it->get<std::string>();
    }
    auto it = obj.find(std::string(key) + "Escaped");
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    auto decoded = Paths::percentDecoded(it->get<std::string>());
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

// Writes compact text with non-ASCII characters left as they are. Invalid UTF-8 becomes the
// replacement character instead of throwing, so the original bytes are lost.
std::string dump(const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::replace); }

}  // namespace tessary::Json

#pragma once

#include <array>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/support/JsonFwd.h"
#include "core/support/Uuid.h"

namespace tessary {

// Strict JSON coding shared by every store and wire record.
//
// A record type T takes part by declaring, next to T in namespace tessary,
//     nlohmann::json toJson(const T&);
//     void fromJson(const nlohmann::json&, T&);   // uses Json::req/opt, which throw
// and an enumeration E by declaring
//     constexpr std::span<const Json::EnumName<E>> enumNames(E);
// Readers are strict: a missing required key, a value of the wrong type or an
// enumeration text that names no case makes the whole document unreadable.
// Unknown keys are ignored. Writers leave absent optionals out instead of
// writing null. The decoders throw Json::DecodeError internally; decode()
// and parse() catch it, so no exception leaves this API.
namespace Json {

// Thrown by the readers while a document is decoded; carries the position in
// the document so that the final message names the faulty key.
class DecodeError : public std::runtime_error {
public:
    DecodeError(std::string where, std::string what);
    const std::string& where() const { return where_; }
    const std::string& reason() const { return reason_; }
    // A copy with `outer` put in front of the position ("items" + "[2].cost").
    DecodeError within(std::string_view outer) const;

private:
    std::string where_;
    std::string reason_;
};

[[noreturn]] void fail(std::string what);

// Dates as seconds since 2001-01-01 00:00:00 UTC. A double holds about
// sixteen digits, so dates keep microsecond precision through JSON: a date
// read back is rounded to the nearest microsecond, and a date with whole
// microseconds (within some 270 years of 2001) reads back exactly.
double secondsSinceReference(Date d);
// Nothing for a non-finite number; numbers beyond the clock's range (about
// 1678 to 2262) give its first or last representable microsecond.
std::optional<Date> dateFromReferenceSeconds(double seconds);
// `d` rounded to the nearest microsecond: the value it has after a write and
// a read. Producers that compare dates with stored ones round with this.
Date storedDate(Date d);

template <class T>
concept Record = requires(const T& v, const Value& j, T& out) {
    { toJson(v) } -> std::same_as<Value>;
    fromJson(j, out);
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

std::string_view typeName(const Value& j);

// Reads one value of type T from `j`, strictly. Throws DecodeError.
template <class T>
void read(const Value& j, T& out);

// Writes one value of type T.
template <class T>
Value write(const T& v);

namespace detail {
void readInt64(const Value& j, std::int64_t& out);
void readUInt64(const Value& j, std::uint64_t& out);
void readDouble(const Value& j, double& out);
void readString(const Value& j, std::string& out);
void readBool(const Value& j, bool& out);
void readUuid(const Value& j, Uuid& out);
void readDate(const Value& j, Date& out);
const Value* member(const Value& obj, std::string_view key);
void requireObject(const Value& j);
void requireArray(const Value& j);
}  // namespace detail

template <class T>
void read(const Value& j, T& out) {
    if constexpr (std::same_as<T, bool>) {
        detail::readBool(j, out);
    } else if constexpr (std::same_as<T, std::int64_t> || std::same_as<T, long long>) {
        std::int64_t v = 0;
        detail::readInt64(j, v);
        out = static_cast<T>(v);
    } else if constexpr (std::same_as<T, std::uint64_t> || std::same_as<T, unsigned long long>) {
        std::uint64_t v = 0;
        detail::readUInt64(j, v);
        out = static_cast<T>(v);
    } else if constexpr (std::is_integral_v<T>) {
        std::int64_t v = 0;
        detail::readInt64(j, v);
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            fail("integer out of range");
        out = static_cast<T>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        double v = 0;
        detail::readDouble(j, v);
        out = static_cast<T>(v);
    } else if constexpr (std::same_as<T, std::string>) {
        detail::readString(j, out);
    } else if constexpr (std::same_as<T, Uuid>) {
        detail::readUuid(j, out);
    } else if constexpr (std::same_as<T, Date>) {
        detail::readDate(j, out);
    } else if constexpr (NamedEnum<T>) {
        if (!j.is_string()) fail(std::string("expected a string, found ") + std::string(typeName(j)));
        const auto& s = j.get_ref<const std::string&>();
        auto e = enumFromText<T>(s);
        if (!e) fail("\"" + s + "\" names no case");
        out = *e;
    } else if constexpr (IsOptional<T>::value) {
        if (j.is_null()) {
            out.reset();
        } else {
            typename T::value_type v{};
            read(j, v);
            out = std::move(v);
        }
    } else if constexpr (IsVector<T>::value) {
        detail::requireArray(j);
        T result;
        result.reserve(j.size());
        std::size_t i = 0;
        for (const auto& e : j) {
            typename T::value_type v{};
            try {
                read(e, v);
            } catch (const DecodeError& err) {
                throw err.within("[" + std::to_string(i) + "]");
            }
            result.push_back(std::move(v));
            ++i;
        }
        out = std::move(result);
    } else if constexpr (IsStringMap<T>::value) {
        detail::requireObject(j);
        T result;
        for (const auto& [k, e] : j.items()) {
            typename T::mapped_type v{};
            try {
                read(e, v);
            } catch (const DecodeError& err) {
                throw err.within("." + k);
            }
            result.emplace(k, std::move(v));
        }
        out = std::move(result);
    } else if constexpr (std::same_as<T, Value>) {
        out = j;
    } else {
        // A record checks its own form: req/opt reject a non-object, and a
        // record coded as a scalar (a file URL text) checks the scalar.
        static_assert(Record<T>, "no JSON reader for this type: declare toJson/fromJson next to it");
        fromJson(j, out);
    }
}

template <class T>
Value write(const T& v) {
    if constexpr (std::same_as<T, bool> || std::is_arithmetic_v<T> || std::same_as<T, std::string>) {
        return Value(v);
    } else if constexpr (std::same_as<T, Uuid>) {
        return Value(v.text());
    } else if constexpr (std::same_as<T, Date>) {
        return Value(secondsSinceReference(v));
    } else if constexpr (NamedEnum<T>) {
        return Value(std::string(enumText(v)));
    } else if constexpr (IsOptional<T>::value) {
        return v ? write(*v) : Value(nullptr);
    } else if constexpr (IsVector<T>::value) {
        Value arr = Value::array();
        for (const auto& e : v) arr.push_back(write(e));
        return arr;
    } else if constexpr (IsStringMap<T>::value) {
        Value obj = Value::object();
        for (const auto& [k, e] : v) obj[k] = write(e);
        return obj;
    } else if constexpr (std::same_as<T, Value>) {
        return v;
    } else {
        static_assert(Record<T>, "no JSON writer for this type: declare toJson/fromJson next to it");
        return toJson(v);
    }
}

// Reads the required member `key` of the object `obj` into `field`; throws
// when it is missing or of the wrong type. An explicit null counts as
// missing unless the field is itself optional.
template <class T>
void req(const Value& obj, std::string_view key, T& field) {
    const Value* m = detail::member(obj, key);
    if (m == nullptr) throw DecodeError(std::string(key), "required key is missing");
    try {
        if constexpr (IsOptional<T>::value) {
            read(*m, field);
        } else {
            if (m->is_null()) fail("required value is null");
            read(*m, field);
        }
    } catch (const DecodeError& err) {
        throw err.within(key);
    }
}

// Reads the optional member `key`: absent (or null) leaves `field` empty.
template <class T>
void opt(const Value& obj, std::string_view key, std::optional<T>& field) {
    const Value* m = detail::member(obj, key);
    if (m == nullptr || m->is_null()) {
        field.reset();
        return;
    }
    try {
        T v{};
        read(*m, v);
        field = std::move(v);
    } catch (const DecodeError& err) {
        throw err.within(key);
    }
}

// Reads the member `key` when present; an absent (or null) key leaves the
// field at the default it already holds.
template <class T>
void optOr(const Value& obj, std::string_view key, T& field) {
    const Value* m = detail::member(obj, key);
    if (m == nullptr || m->is_null()) return;
    try {
        read(*m, field);
    } catch (const DecodeError& err) {
        throw err.within(key);
    }
}

template <class T>
void put(Value& obj, std::string_view key, const T& value) {
    obj[std::string(key)] = write(value);
}

// Writes `key` only when the value is present: absent values are left out,
// never written as null.
template <class T>
void putOpt(Value& obj, std::string_view key, const std::optional<T>& value) {
    if (value) obj[std::string(key)] = write(*value);
}

// Decodes a whole document; every failure inside becomes the error value.
template <class T>
[[nodiscard]] std::expected<T, JsonError> decode(const Value& j) {
    try {
        T out{};
        read(j, out);
        return out;
    } catch (const DecodeError& err) {
        return std::unexpected(JsonError{err.what()});
    } catch (const std::exception& err) {
        // nlohmann's own errors (should a record use it directly) and
        // allocation failures stay inside this boundary.
        return std::unexpected(JsonError{err.what()});
    }
}

// Parses JSON text; nothing is thrown on malformed input. Text nested more
// than 256 arrays or objects deep is refused before it is parsed. Every
// document read back from a file goes through here.
[[nodiscard]] std::expected<Value, JsonError> parseText(std::string_view text);

// Parses and decodes in one step.
template <class T>
[[nodiscard]] std::expected<T, JsonError> parse(std::string_view text) {
    auto v = parseText(text);
    if (!v) return std::unexpected(v.error());
    return decode<T>(*v);
}

// False when the value holds a NaN or an infinity anywhere: the writer would
// put null there, and the strict reader would then refuse the whole file.
bool allNumbersFinite(const Value& v);

// Whether the bytes are well-formed UTF-8 (no overlong form, surrogate or
// value past U+10FFFF), which JSON text must be.
[[nodiscard]] bool isValidUtf8(std::string_view text);

// Names read from disk are bytes and need not be UTF-8. A name that is
// valid UTF-8 is written under `key` as it stands; any other under `key` +
// "Escaped", percent-encoded as file URLs encode paths, so that every byte
// comes back.
void putName(Value& obj, std::string_view key, std::string_view name);
// The name putName wrote; nothing when neither field is there, or when the
// one there is not text or its escape is bad.
[[nodiscard]] std::optional<std::string> name(const Value& obj, std::string_view key);

// Compact text of a value (no indentation). Invalid UTF-8 in strings is
// replaced rather than thrown on, since names on disk need not be UTF-8.
std::string dump(const Value& v);

template <class T>
std::string encode(const T& v) {
    return dump(write(v));
}

// A hash that agrees with the equality of records whose every field is in
// their JSON form: equal values write equal (key-sorted) text.
template <class T>
std::size_t hashOf(const T& v) {
    return std::hash<std::string>{}(encode(v));
}

}  // namespace Json
}  // namespace tessary

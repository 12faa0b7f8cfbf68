#pragma once

#include <chrono>
#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tessary {

// The point in time the stored documents count from: dates are written as
// seconds (a double) since 2001-01-01 00:00:00 UTC.
using Date = std::chrono::system_clock::time_point;

// Why a JSON document could not be read: the place in the document (for
// example "items[2].cost") and what was wrong there.
struct JsonError {
    std::string message;
    bool operator==(const JsonError&) const = default;
};

// What a record's header needs to declare its JSON form (toJson/fromJson,
// see Json.h) and its enumerations' case texts, without the whole JSON
// library; the sources that code records include Json.h.
namespace Json {

using Value = nlohmann::json;

template <class E>
struct EnumName {
    E value;
    std::string_view name;
};

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
    { enumNames(e) } -> std::convertible_to<std::span<const EnumName<E>>>;
};

// The raw text of an enumeration case.
template <NamedEnum E>
constexpr std::string_view enumText(E e) {
    for (const auto& n : std::span<const EnumName<E>>(enumNames(E{})))
        if (n.value == e) return n.name;
    return {};
}

// The case whose raw text equals `text` exactly (case-sensitive), or nothing.
template <NamedEnum E>
constexpr std::optional<E> enumFromText(std::string_view text) {
    for (const auto& n : std::span<const EnumName<E>>(enumNames(E{})))
        if (n.name == text) return n.value;
    return std::nullopt;
}

// Every case in declaration order.
template <NamedEnum E>
std::vector<E> enumCases() {
    std::vector<E> out;
    for (const auto& n : std::span<const EnumName<E>>(enumNames(E{}))) out.push_back(n.value);
    return out;
}

}  // namespace Json
}  // namespace tessary

#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/support/JsonFwd.h"

namespace tessary {

// The raw-value protocol shared by the model's enumerations: each declares
// its case texts with enumNames() (see Json.h), and these read them.

// The raw value of a case, as written in JSON.
template <Json::NamedEnum E>
constexpr std::string_view rawValue(E e) {
    return Json::enumText(e);
}

// The case whose raw value equals `text` exactly (case-sensitive), else none.
template <Json::NamedEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    return Json::enumFromText<E>(text);
}

// Every case in declaration order.
template <Json::NamedEnum E>
std::vector<E> allCases() {
    return Json::enumCases<E>();
}

}  // namespace tessary

#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// A 128-bit identifier. Fresh ones are random (version 4); the text form is
// the 8-4-4-4-12 hexadecimal form in upper case, which is also how every
// stored document writes it. Parsing accepts either case, because ids come
// back from the AI service and from hand-edited files.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A fresh random version-4 identifier. Safe to call from any thread.
    static Uuid random();

    // The identifier written as `text`, or nothing when the text is not
    // exactly 36 characters of hexadecimal digits grouped 8-4-4-4-12.
    static std::optional<Uuid> parse(std::string_view text);

    // Upper-case 8-4-4-4-12 text.
    std::string text() const;

    bool isNil() const;

    auto operator<=>(const Uuid&) const = default;
    bool operator==(const Uuid&) const = default;
};

}  // namespace tessary

template <>
struct std::hash<tessary::Uuid> {
    std::size_t operator()(const tessary::Uuid& u) const noexcept;
};

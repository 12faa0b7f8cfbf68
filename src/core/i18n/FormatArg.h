#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tessary {

// One argument of a text template: a text (for "%@"), an integer (for "%d")
// or a real (for "%.1f"). A placeholder that receives another kind converts
// it instead of reading memory it does not own.
class FormatArg {
public:
    using Value = std::variant<std::string, std::int64_t, double>;

    FormatArg(std::string text) : value_(std::move(text)) {}
    FormatArg(std::string_view text) : value_(std::string(text)) {}
    FormatArg(const char* text) : value_(std::string(text != nullptr ? text : "")) {}
    template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>) FormatArg(I n) : value_(static_cast<std::int64_t>(n)) {}
    template <std::floating_point F>
    FormatArg(F x) : value_(static_cast<double>(x)) {}

    const Value& value() const { return value_; }

    // The argument read as each kind of placeholder wants it.
    std::string text() const;
    std::int64_t integer() const;
    double real() const;

    bool operator==(const FormatArg&) const = default;

private:
    Value value_;
};

}  // namespace tessary

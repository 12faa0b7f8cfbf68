#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

namespace tessary {

// An ICU regular expression (the Mac's syntax), compiled once. Copies share
// the compiled pattern read-only; every call makes its own matcher, so one
// value can be used from many threads at once. Text in and out is UTF-8;
// invalid UTF-8 input is matched with U+FFFD in place of the bad bytes.
class Regex {
public:
    struct Options {
        bool caseInsensitive = false;
        bool dotMatchesLineSeparators = false;
        bool anchorsMatchLines = false;  // ^ and $ at every line
    };

    // Fails (EINVAL, the ICU error in the message) on an invalid pattern.
    [[nodiscard]] static std::expected<Regex, Error> compile(std::string_view pattern, Options options);
    [[nodiscard]] static std::expected<Regex, Error> compile(std::string_view pattern, bool caseInsensitive = false);

    // The whole text matches (an implicit ^...$ around the pattern).
    [[nodiscard]] bool matches(std::string_view text) const;
    // Some part of the text matches.
    [[nodiscard]] bool find(std::string_view text) const;
    // The first match: element 0 is the whole match, then each capture group
    // (empty for a group that took no part). Nothing when there is no match.
    [[nodiscard]] std::optional<std::vector<std::string>> firstMatch(std::string_view text) const;
    // Every non-overlapping match of the whole pattern.
    [[nodiscard]] std::vector<std::string> allMatches(std::string_view text) const;

    const std::string& pattern() const { return pattern_; }

    // A pattern matching exactly `text`: every ASCII character other than a
    // letter, digit or "_" is backslash-quoted (control characters as \xHH),
    // so the result is literal anywhere in a pattern, also inside a class.
    [[nodiscard]] static std::string escape(std::string_view text);

private:
    struct Compiled;
    Regex(std::shared_ptr<const Compiled> compiled, std::string pattern);
    std::shared_ptr<const Compiled> compiled_;
    std::string pattern_;
};

}  // namespace tessary

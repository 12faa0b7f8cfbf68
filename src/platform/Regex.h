#pragma once

#include <cstdint>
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
//
// Every match is bounded in time: a pattern that backtracks without end
// (`(a+)+$` on a long text that fails at its last character) gives up after
// `timeLimit` steps of ICU's engine (a step is of the order of a
// millisecond) instead of holding its thread. search() says so; the plain
// bool queries take a time-out as no match.
class Regex {
public:
    static constexpr std::int32_t defaultTimeLimit = 2000;

    struct Options {
        bool caseInsensitive = false;
        bool dotMatchesLineSeparators = false;
        bool anchorsMatchLines = false;  // ^ and $ at every line
        // Steps of the match engine one match may take; zero: unbounded.
        std::int32_t timeLimit = defaultTimeLimit;
    };

    // Fails (EINVAL, the ICU error in the message) on an invalid pattern.
    [[nodiscard]] static std::expected<Regex, Error> compile(std::string_view pattern, Options options);
    [[nodiscard]] static std::expected<Regex, Error> compile(std::string_view pattern, bool caseInsensitive = false);

    // The whole text matches (an implicit ^...$ around the pattern).
    [[nodiscard]] bool matches(std::string_view text) const;
    // Some part of the text matches.
    [[nodiscard]] bool find(std::string_view text) const;
    // Whether some part of the text matches; fails with ETIMEDOUT when the
    // match ran past the time limit.
    [[nodiscard]] std::expected<bool, Error> search(std::string_view text) const;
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

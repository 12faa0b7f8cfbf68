#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/StringTables.h"

namespace tessary {

// Re-renders texts that were rendered in one language (item names and
// details, section labels, progress lines) in another after the user changes
// the language: it finds the table entry of the old language that produced
// the text, reads back the arguments filled in, re-renders those the same
// way (down to three levels of nesting) and fills the new language's entry
// with them. Whatever it cannot recognise comes back unchanged.
//
// Called on the main thread by the application state; the memo of results
// and the per-language working sets are guarded, so other threads may call
// too. Works on the shared, already loaded tables: nothing is read from disk
// per call.
namespace ScanTextRelocalizer {

// One argument read back from a rendered text.
struct FormatArgument {
    std::string value;
    std::string specifier = "@";  // "@" text, "d" integer

    bool operator==(const FormatArgument&) const = default;
};

inline const std::vector<std::string> kDefaultPrefixes = {"item.", "time."};

std::string relocalizeScanText(std::string_view text, std::string_view from, std::string_view to,
                               std::span<const std::string> keyPrefixes = kDefaultPrefixes);

// The arguments that `key`'s template in `languageCode` filled into `text`,
// in positional order; none when the language or key is unknown or the text
// does not fit the template.
std::optional<std::vector<std::string>> localizedArguments(std::string_view text, std::string_view languageCode,
                                                           std::string_view key);

// Matches a rendered text against a template of "%@", "%d" and their
// positional forms; none when the template has no such placeholder or the
// text does not fit.
std::optional<std::vector<FormatArgument>> formatMatch(std::string_view text, std::string_view tmpl);

// An integer written in a language's number format ("1.234" in German), or
// a plain decimal with an optional sign; none otherwise.
std::optional<std::int64_t> localizedInteger(std::string_view text, std::string_view languageCode);

// The whole table of a language, or nullptr when it has none.
const StringTable* scanTranslations(std::string_view code);

// The number of memoised results (for diagnostics and tests).
size_t cacheSize();

}  // namespace ScanTextRelocalizer
}  // namespace tessary

#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/FormatArg.h"

namespace tessary {

// Fills the printf-style templates of the string tables: "%@" (text), "%d"
// (integer), positional forms such as "%2$@", reals such as "%.1f" with the
// language's decimal separator, and "%%". A template is data from a table,
// never trusted: missing arguments render as nothing, extra ones are ignored
// and an unknown directive is copied as it stands.
namespace TemplateFormatter {

// What kind of value a placeholder takes.
enum class Kind { text, integer, real };

struct Placeholder {
    int slot = 0;  // 0-based argument index
    Kind kind = Kind::text;
    std::string directive;  // the placeholder as written, "%1$@"
};

std::string format(std::string_view tmpl, std::span<const FormatArg> args, std::string_view languageCode);

// The placeholders of a template in the order they appear ("%%" excluded).
std::vector<Placeholder> placeholders(std::string_view tmpl);

}  // namespace TemplateFormatter
}  // namespace tessary

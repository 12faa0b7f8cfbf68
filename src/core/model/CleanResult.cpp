#include "core/model/CleanResult.h"

#include <cmath>

#include "core/i18n/Localization.h"

namespace tessary {
namespace {

// Fills "%@" and positional "%n$@" placeholders with text arguments; "%%"
// is a percent sign. Other directives are copied as they stand.
std::string fillTextTemplate(const std::string& tmpl, const std::vector<std::string>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] != '%' || i + 1 >= tmpl.size()) {
            out.push_back(tmpl[i]);
            continue;
        }
        if (tmpl[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        if (tmpl[i + 1] == '@') {
            if (next < args.size()) out += args[next];
            ++next;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t pos = 0;
        while (j < tmpl.size() && tmpl[j] >= '0' && tmpl[j] <= '9' && pos < 100) pos = pos * 10 + (tmpl[j++] - '0');
        if (j + 1 < tmpl.size() && j > i + 1 && tmpl[j] == '$' && tmpl[j + 1] == '@') {
            if (pos >= 1 && pos <= args.size()) out += args[pos - 1];
            i = j + 1;
            continue;
        }
        out.push_back('%');
    }
    return out;
}

}  // namespace

CleanResult::DurationText CleanResult::durationTextFor(double seconds) {
    // A duration is never negative or NaN when measured; should one arrive,
    // it is shown as the shortest duration instead of an absurd number.
    double rounded = std::isfinite(seconds) ? std::round(seconds) : 0.0;
    if (rounded > 1e15) rounded = 1e15;
    const std::int64_t s = std::max<std::int64_t>(1, static_cast<std::int64_t>(rounded));
    if (s >= 60) return {"done.durationMin", {std::to_string(s / 60), std::to_string(s % 60)}};
    return {"done.durationSec", {std::to_string(s)}};
}

std::string CleanResult::durationText() const {
    const DurationText t = durationTextFor(duration);
    return fillTextTemplate(L(t.key), t.args);
}

}  // namespace tessary

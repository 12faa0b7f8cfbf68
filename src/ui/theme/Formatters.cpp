#include "ui/theme/Formatters.h"

#include <unicode/dcfmtsym.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/i18n/Locales.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"

namespace tessary {
namespace {

std::string decimalSeparator() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(LocalizationManager::currentLocale(), status);
    if (U_FAILURE(status)) return ".";
    return Locales::utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
}

// printf rounds the exact binary value and sends exact halves to the even
// neighbour, which is the rounding the sizes are specified with; only the
// separator is the language's.
std::string fixed(double value, int decimals, const std::string& unitKey) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string number(buffer);
    if (const auto dot = number.find('.'); dot != std::string::npos) number.replace(dot, 1, decimalSeparator());
    number += ' ';
    number += L(unitKey);
    return number;
}

std::mutex homeMutex;
std::filesystem::path& homeFolder() {
    static std::filesystem::path home = [] {
        const char* env = std::getenv("HOME");
        return std::filesystem::path(env ? env : "");
    }();
    return home;
}

}  // namespace

std::string formatBytes(std::int64_t bytes) {
    const auto x = static_cast<double>(bytes);
    if (x / 1'000'000'000.0 >= 1) return fixed(x / 1'000'000'000.0, 1, "unit.gb");
    if (x / 1'000'000.0 >= 1) return fixed(x / 1'000'000.0, 0, "unit.mb");
    double kb = x / 1000.0;
    if (kb <= 0) kb = 0;
    return fixed(kb, 0, "unit.kb");
}

std::string formatGB(std::int64_t bytes) { return fixed(static_cast<double>(bytes) / 1'000'000'000.0, 0, "unit.gb"); }

std::string tildePath(const std::filesystem::path& path, const std::filesystem::path& home) {
    const std::string p = path.string();
    std::string h = home.string();
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    // A plain text prefix would turn "/home/anna" into "~a" for the home
    // folder "/home/ann": the home folder must end where a component ends.
    if (h.empty() || h == "/" || p.compare(0, h.size(), h) != 0) return p;
    if (p.size() == h.size()) return "~";
    if (p[h.size()] != '/') return p;
    std::string out(1, '~');
    out.append(p, h.size());
    return out;
}

std::string tildePath(const std::filesystem::path& path) {
    std::filesystem::path home;
    {
        std::lock_guard lock(homeMutex);
        home = homeFolder();
    }
    return tildePath(path, home);
}

void setHomeFolder(std::filesystem::path home) {
    std::lock_guard lock(homeMutex);
    homeFolder() = std::move(home);
}

}  // namespace tessary

#include "core/clean/AdminCleaner.h"

#include <fnmatch.h>
#include <charconv>

namespace tessary::AdminCleaner {
namespace {

// Splits at `sep` without dropping empty pieces.
std::vector<std::string_view> splitKeepingEmpty(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> out;
    for (std::string_view piece : splitKeepingEmpty(line, ' ')) {
        if (!piece.empty()) out.push_back(piece);
    }
    return out;
}

// A decimal integer with an optional sign; nothing else in the piece.
template <typename Int>
std::optional<Int> parseInteger(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
        if (!piece.empty() && piece.front() == '-') return std::nullopt;
    }
    if (piece.empty()) return std::nullopt;
    Int value{};
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

}  // namespace

const Roots& Roots::system() {
    static const Roots roots;
    return roots;
}

Roots Roots::under(const std::filesystem::path& root) {
    Roots r;
    std::string base = root.lexically_normal().string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/" || base.empty()) return r;
    for (std::string* field : {&r.caches, &r.logs, &r.varLog, &r.launchAgents, &r.launchDaemons, &r.unifiedLog}) {
        *field = base + *field;
    }
    return r;
}

bool isLogFileName(std::string_view name) {
    std::string n(name);
    for (std::string_view pattern : logFilePatterns) {
        if (::fnmatch(std::string(pattern).c_str(), n.c_str(), 0) == 0) return true;
    }
    return false;
}

bool isSanePath(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    if (path.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) return false;
    auto pieces = splitKeepingEmpty(path.substr(1), '/');
    for (std::string_view piece : pieces) {
        if (piece.empty() || piece == "." || piece == "..") return false;
    }
    return true;
}

std::string quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

std::map<std::int64_t, Status> parse(std::string_view output) {
    std::map<std::int64_t, Status> statuses;
    for (std::string_view line : splitKeepingEmpty(output, '\n')) {
        auto words = splitWords(line);
        if (words.size() < 2) continue;
        auto index = parseInteger<std::int64_t>(words[1]);
        if (!index) continue;
        if (words[0] == "done") {
            if (words.size() != 5) continue;
            auto exitCode = parseInteger<std::int32_t>(words[2]);
            if (!exitCode) continue;
            statuses.insert_or_assign(*index, Status::done(*exitCode, parseInteger<std::int64_t>(words[3]),
                                                           parseInteger<std::int64_t>(words[4])));
        } else if (words[0] == "missing") {
            statuses.insert_or_assign(*index, Status::missing());
        } else if (words[0] == "changed") {
            statuses.insert_or_assign(*index, Status::changed());
        }
    }
    return statuses;
}

}  // namespace tessary::AdminCleaner

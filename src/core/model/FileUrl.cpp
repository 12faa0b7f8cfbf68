#include "core/model/FileUrl.h"

namespace tessary {
namespace {

// Bytes written as they stand in a file URL's path; everything else is
// percent-encoded with upper-case hex.
bool isUrlPathByte(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=': case ':': case '@': case '/':
            return true;
        default:
            return false;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string encode(std::string_view path, bool isDirectory) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    out.reserve(path.size() + 16);
    if (path.empty() || path.front() != '/') out.push_back('/');
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUrlPathByte(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    if (isDirectory && out.back() != '/') out.push_back('/');
    return out;
}

std::expected<FileUrl, JsonError> decode(std::string_view url) {
    auto bad = [&](std::string why) { return std::unexpected(JsonError{why + ": \"" + std::string(url) + "\""}); };
    std::string_view rest = url;
    if (rest.size() < 5) return bad("not a file URL");
    std::string scheme(rest.substr(0, 5));
    for (char& c : scheme) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    if (scheme != "file:") return bad("not a file URL");
    rest.remove_prefix(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return bad("file URL names another host");
        if (slash == std::string_view::npos) return bad("file URL has no path");
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') return bad("file URL path is not absolute");
    if (rest.find_first_of("?#") != std::string_view::npos) return bad("file URL has a query or fragment");
    std::string out;
    out.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        const int h = i + 1 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int l = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
        if (h < 0 || l < 0) return bad("bad escape in file URL");
        const char decoded = static_cast<char>(h << 4 | l);
        if (decoded == '\0') return bad("file URL encodes a NUL byte");
        out.push_back(decoded);
        i += 2;
    }
    const bool isDirectory = out.size() > 1 && out.back() == '/';
    // A folder's URL ends in "/", its path does not (except the root).
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return FileUrl{std::filesystem::path(std::move(out)), isDirectory || rest == "/"};
}

}  // namespace

std::string FileUrl::text() const { return encode(path.native(), isDirectory); }

std::expected<FileUrl, JsonError> FileUrl::parse(std::string_view text) { return decode(text); }

Json::Value toJson(const FileUrl& u) { return Json::Value(u.text()); }

void fromJson(const Json::Value& j, FileUrl& u) {
    std::string text;
    Json::read(j, text);
    auto parsed = FileUrl::parse(text);
    if (!parsed) Json::fail(parsed.error().message);
    u = std::move(*parsed);
}

}  // namespace tessary

std::size_t std::hash<tessary::FileUrl>::operator()(const tessary::FileUrl& u) const noexcept {
    return std::hash<std::string>{}(u.path.native()) ^ static_cast<std::size_t>(u.isDirectory);
}

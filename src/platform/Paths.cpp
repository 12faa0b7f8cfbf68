/*
 * Treats paths as plain text: nothing here touches the file system, so links are not resolved and
 * existence is not checked. The component and home-folder functions share one helper that trims
 * trailing slashes but leaves a lone "/" whole. File URLs are written through percentEncoded() and
 * read back through percentDecoded(); malformed input comes back as an EINVAL error that carries
 * the text given.
 */
#include "platform/Paths.h"

#include <cerrno>
#include <vector>

namespace tessary::Paths {
namespace {

// The slash is on the list so that a whole path can be encoded in one go. '%', '?' and '#' are
// not, as they would change how the URL is read.
bool isUrlPathByte(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case '=':
        case ':':
        case '@':
        case '/':
            return true;
        default:
            return false;
    }
}

// The -1 for anything but a hex digit is what percentDecoded() tests to reject an escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trimTrailingSlashes(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
}

}  // namespace

// Works through the components once, keeping a stack of names: "/a/./b/../c/" becomes "/a/c". An
// empty path stays empty and does not turn into ".".
std::string standardize(std::string_view path) {
    if (path.empty()) return {};
    const bool absolute = path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t leadingDotDots = 0;  // only for relative paths
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view comp = path.substr(i, j - i);
        i = j + 1;
        if (comp.empty() || comp == ".") continue;
        if (comp == "..") {
            // With no name left to cancel, ".." is dropped at the root but counted in a relative
            // path: "/../a" gives "/a", and "a/../../b" gives "../b".
            if (!parts.empty()) {
                parts.pop_back();
            } else if (!absolute) {
                ++leadingDotDots;
            }
            continue;
        }
        parts.push_back(comp);
    }
    std::string out;
    out.reserve(path.size());
    if (absolute) out.push_back('/');
    // A ".." is counted only while no name is kept, so all of them belong before the names that
    // remain.
    for (std::size_t k = 0; k < leadingDotDots; ++k) {
        if (!out.empty() && out.back() != '/') out.push_back('/');
        out += "..";
    }
    for (auto comp : parts) {
        if (!out.empty() && out.back() != '/') out.push_back('/');
        out.append(comp);
    }
    // A relative path that cancels out, such as "a/..", means the current folder.
    if (out.empty()) return std::string(1, '.');
    return out;
}

std::string expandTilde(std::string_view path, std::string_view home) {
    if (home.empty() || path.empty() || path.front() != '~') return std::string(path);
    // Only "~" and "~/..." are expanded; "~name/x" comes back unchanged.
    if (path.size() > 1 && path[1] != '/') return std::string(path);
    std::string out(trimTrailingSlashes(home));
    // With "/" as home, "~/x" would otherwise become "//x"; a bare "~" keeps the slash.
    if (out == "/" && path.size() > 1) out.clear();
    out.append(path.substr(1));
    return out;
}

std::string standardize(std::string_view path, std::string_view home) { return standardize(expandTilde(path, home)); }

std::string abbreviateHome(std::string_view path, std::string_view home) {
    std::string_view h = trimTrailingSlashes(home);
    // With "/" as home each absolute path would qualify for a tilde, so nothing is shortened.
    if (h.empty() || h == "/") return std::string(path);
    if (!isAtOrBelow(path, h)) return std::string(path);
    std::string out(1, '~');
    out.append(path.substr(h.size()));
    return out;
}

bool isAtOrBelow(std::string_view path, std::string_view base) {
    if (base.empty()) return false;
    if (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    if (path == base) return true;
    if (base == "/") return !path.empty() && path.front() == '/';
    // The byte after the base must be a slash, or "/home/ab" would count as lying below "/home/a".
    return path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/';
}

std::string lastComponent(std::string_view path) {
    if (path.empty()) return {};
    std::string_view p = trimTrailingSlashes(path);
    if (p == "/") return "/";
    auto slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::string extension(std::string_view path) {
    std::string name = lastComponent(path);
    auto dot = name.rfind('.');
    // A dot at the start or end makes no extension: ".profile" and "name." give none, "a.tar.gz"
    // gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

std::string stem(std::string_view path) {
    std::string name = lastComponent(path);
    auto dot = name.rfind('.');
    // The same test as in extension(), so a name without an extension is kept whole, final dot
    // included.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

std::string parent(std::string_view path) {
    std::string_view p = trimTrailingSlashes(path);
    if (p.empty()) return {};
    if (p == "/") return "/";
    auto slash = p.rfind('/');
    // A bare name has no parent in the text, so the result is empty and the caller decides what
    // that means.
    if (slash == std::string_view::npos) return {};
    std::string_view head = p.substr(0, slash);
    while (head.size() > 1 && head.back() == '/') head.remove_suffix(1);
    // Nothing is left of the slash in "/a", so its parent is the root.
    if (head.empty()) return "/";
    return std::string(head);
}

std::string join(std::string_view base, std::string_view rel) {
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    // Leading slashes of rel are already gone, so "/b" joined to an empty base gives "b", and
    // joined to "/a" gives "/a/b".
    if (base.empty()) return std::string(rel);
    std::string out(base);
    if (rel.empty()) return out;
    if (out.back() != '/') out.push_back('/');
    out.append(rel);
    return out;
}

std::string percentEncoded(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() + 16);
    for (char ch : bytes) {
        // Where char is signed, a byte above 127 would be negative and its shift would index
        // outside kHex; as unsigned, 0xC3 gives "%C3".
        auto c = static_cast<unsigned char>(ch);
        if (isUrlPathByte(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::expected<std::string, Error> percentDecoded(std::string_view text) {
    auto bad = [&](const char* why) { return std::unexpected(Error::fromErrno(EINVAL, why, std::string(text))); };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        // Both digits must exist: in "a%4" i is 1 and 3 >= 3 fails, while in "%41" 2 >= 3 is false
        // and 4 * 16 + 1 gives 'A'.
        if (i + 2 >= text.size()) return bad("bad percent escape");
        int hi = hexValue(text[i + 1]);
        int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return bad("bad percent escape");
        char decoded = static_cast<char>(hi * 16 + lo);
        // A NUL inside the result would cut the path short in C calls.
        if (decoded == '\0') return bad("percent escape of a NUL byte");
        out.push_back(decoded);
        i += 2;
    }
    return out;
}

std::string fileUrl(std::string_view path, bool isDirectory) {
    std::string out = "file://";
    if (path.empty() || path.front() != '/') out.push_back('/');
    out += percentEncoded(path);
    if (isDirectory && out.back() != '/') out.push_back('/');
    return out;
}

std::expected<std::string, Error> pathFromFileUrl(std::string_view url) {
    std::string_view rest = url;
    auto bad = [&](const char* why) { return std::unexpected(Error::fromErrno(EINVAL, why, std::string(url))); };
    if (rest.size() < 5) return bad("not a file URL");
    std::string scheme(rest.substr(0, 5));
    for (char& c : scheme) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    if (scheme != "file:") return bad("not a file URL");
    rest.remove_prefix(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return bad("file URL names another host");
        if (slash == std::string_view::npos) return bad("file URL has no path");
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') return bad("file URL path is not absolute");
    // Looks at the text before decoding, so a '?' or '#' in a file name passes when written as %3F
    // or %23.
    if (rest.find_first_of("?#") != std::string_view::npos) return bad("file URL has a query or fragment");
    auto decoded = percentDecoded(rest);
    if (!decoded)
        return bad(rest.find("%00") != std::string_view::npos ? "file URL encodes a NUL byte"
                                                              : "file URL has a bad percent escape");
    std::string out = std::move(*decoded);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace tessary::Paths

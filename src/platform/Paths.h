#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace tessary {

// Lexical path helpers: pure text operations on POSIX paths (bytes, no
// encoding assumed). Nothing here touches the disk or resolves links.
namespace Paths {

// Collapses repeated "/", removes "." components, resolves ".." against the
// preceding component and drops a trailing "/" (except for "/" itself).
// ".." at the root stays at the root ("/../a" -> "/a"); leading ".." of a
// relative path is kept ("../a/.." -> ".."). An empty path stays empty; a
// relative path that cancels out ("a/..") becomes ".".
[[nodiscard]] std::string standardize(std::string_view path);

// "~" and "~/rest" become home and home/rest; "~user" forms and every other
// path are returned unchanged. An empty home leaves the path unchanged.
[[nodiscard]] std::string expandTilde(std::string_view path, std::string_view home);

// Expands the tilde, then standardizes.
[[nodiscard]] std::string standardize(std::string_view path, std::string_view home);

// A path equal to home, or below it, written with "~" in place of the home
// folder ("/home/a/x" -> "~/x"); other paths unchanged. "/home/ab" is not
// below "/home/a".
[[nodiscard]] std::string abbreviateHome(std::string_view path, std::string_view home);

// True when path equals base or begins with base followed by "/". Plain
// text comparison: standardize both first when they may be untidy.
[[nodiscard]] bool isAtOrBelow(std::string_view path, std::string_view base);

// The last component, ignoring trailing slashes: "/a/b/" -> "b", "/" -> "/",
// "" -> "".
[[nodiscard]] std::string lastComponent(std::string_view path);

// The extension of the last component without the dot: "a.tar.gz" -> "gz".
// A leading dot does not start an extension (".bashrc" -> ""), nor does a
// trailing one ("a." -> "").
[[nodiscard]] std::string extension(std::string_view path);

// The last component without its extension: "/x/Foo.app" -> "Foo".
[[nodiscard]] std::string stem(std::string_view path);

// The folder holding the last component: "/a/b" -> "/a", "/a" -> "/",
// "/" -> "/", "a" -> "", "a/b/" -> "a".
[[nodiscard]] std::string parent(std::string_view path);

// Joins with exactly one "/" between base and rel (rel's leading slashes are
// dropped, so an absolute rel does not escape base). An empty base gives rel.
[[nodiscard]] std::string join(std::string_view base, std::string_view rel);

// "file://" + the percent-encoded absolute path, with a trailing "/" for a
// folder. Encoded as the Mac's file URLs are: every byte outside
// A-Z a-z 0-9 - . _ ~ ! $ & ' ( ) * + , ; = : @ / is written as %XX
// (upper-case hex), so spaces, "%", "#", "?" and non-ASCII bytes are encoded.
// A relative path is made absolute against "/" lexically.
[[nodiscard]] std::string fileUrl(std::string_view path, bool isDirectory);

// The bytes encoded as fileUrl encodes a path's bytes (every byte outside
// its set as %XX): plain ASCII text that carries any bytes losslessly.
[[nodiscard]] std::string percentEncoded(std::string_view bytes);
// The bytes back; an error for a bad escape or an encoded NUL.
[[nodiscard]] std::expected<std::string, Error> percentDecoded(std::string_view text);

// Parses "file:///p", "file://localhost/p" or "file:/p" back into a path,
// decoding percent escapes. Rejected: another scheme or host, a query or
// fragment, a bad escape, an encoded NUL or a relative path. The result has
// no trailing "/" (except "/").
[[nodiscard]] std::expected<std::string, Error> pathFromFileUrl(std::string_view url);

}  // namespace Paths
}  // namespace tessary

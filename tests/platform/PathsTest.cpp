/*
 * Pins down path handling as plain string work: no test creates a file, so the paths named here
 * need not exist. The first tests cover cleaning up a path, expanding and abbreviating the home
 * folder, containment, and splitting and joining. The last two cover file URLs, first the exact
 * encoding, then the way back, where the output of fileUrl is fed to pathFromFileUrl.
 */
#include <gtest/gtest.h>

#include "platform/Paths.h"

namespace tessary {
namespace PathsTest {

struct Case {
    const char* in;
    const char* out;
};

// Each ".." removes the component before it without asking whether that is a link. At the root it
// has nothing to remove and vanishes, while a relative path keeps it: in "a/b/../../../c" two of
// them cancel b and a, and the third stays, giving "../c". Only exact "." and ".." are special, so
// "..." and "..b" are ordinary names.
TEST(PathsTest, StandardizeIsLexical) {
    const Case cases[] = {
        {"", ""},
        {"/", "/"},
        {"//", "/"},
        {"/a//b///c/", "/a/b/c"},
        {"/a/./b/.", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/../../..", "/"},
        {"/../a", "/a"},
        {"a/..", "."},
        {"./a/./", "a"},
        {"../a/..", ".."},
        {"../../x/../y", "../../y"},
        {"a/b/../../../c", "../c"},
        {"/a/.../b", "/a/.../b"},
        {"/a/..b/c", "/a/..b/c"},
        {"/with\nnewline/./x", "/with\nnewline/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(Paths::standardize(c.in), c.out) << c.in;
}

TEST(PathsTest, TildeExpandsOnlyTheCurrentUsersHome) {
    EXPECT_EQ(Paths::expandTilde("~", "/home/u"), "/home/u");
    EXPECT_EQ(Paths::expandTilde("~/x/y", "/home/u"), "/home/u/x/y");
    EXPECT_EQ(Paths::expandTilde("~/x", "/home/u/"), "/home/u/x");
    EXPECT_EQ(Paths::expandTilde("~other/x", "/home/u"), "~other/x");
    EXPECT_EQ(Paths::expandTilde("/a/~/b", "/home/u"), "/a/~/b");
    // Without a known home the tilde stays as it is, and a home of "/" must not give "//x".
    EXPECT_EQ(Paths::expandTilde("~/x", ""), "~/x");
    EXPECT_EQ(Paths::expandTilde("~/x", "/"), "/x");
    EXPECT_EQ(Paths::standardize("~/a/../b/", "/home/u"), "/home/u/b");
    // The tilde is expanded before ".." is resolved: "/home/u/../../etc" loses u and home and
    // becomes "/etc".
    EXPECT_EQ(Paths::standardize("~/../../etc", "/home/u"), "/etc");
}

TEST(PathsTest, AbbreviateHomeAndContainment) {
    EXPECT_EQ(Paths::abbreviateHome("/home/a/x", "/home/a"), "~/x");
    EXPECT_EQ(Paths::abbreviateHome("/home/a", "/home/a/"), "~");
    // A prefix counts only when it ends at a component boundary, so "/home/ab" is not inside
    // "/home/a".
    EXPECT_EQ(Paths::abbreviateHome("/home/ab/x", "/home/a"), "/home/ab/x");
    // With "/" as home, every absolute path would otherwise turn into a tilde path.
    EXPECT_EQ(Paths::abbreviateHome("/x", "/"), "/x");

    EXPECT_TRUE(Paths::isAtOrBelow("/a/b", "/a"));
    EXPECT_TRUE(Paths::isAtOrBelow("/a", "/a"));
    EXPECT_TRUE(Paths::isAtOrBelow("/a/b", "/a/"));
    EXPECT_TRUE(Paths::isAtOrBelow("/a", "/"));
    EXPECT_FALSE(Paths::isAtOrBelow("/ab", "/a"));
    EXPECT_FALSE(Paths::isAtOrBelow("/a", "/a/b"));
    // An empty base contains nothing, unlike "/", which contains any absolute path.
    EXPECT_FALSE(Paths::isAtOrBelow("/a", ""));
}

TEST(PathsTest, Components) {
    struct Row {
        const char* path;
        const char* last;
        const char* ext;
        const char* stem;
        const char* parent;
    };
    // An extension needs a last dot that is neither the first nor the final character, so
    // ".bashrc" and "a." are all stem, and "a.tar.gz" splits only before "gz". Trailing slashes
    // are ignored. The parent of "/" is "/" itself, while a bare name has an empty parent.
    const Row rows[] = {
        {"/a/b.txt", "b.txt", "txt", "b", "/a"},
        {"/a/b/", "b", "", "b", "/a"},
        {"/a", "a", "", "a", "/"},
        {"/", "/", "", "/", "/"},
        {"", "", "", "", ""},
        {"a", "a", "", "a", ""},
        {"a/b//", "b", "", "b", "a"},
        {"/x//y", "y", "", "y", "/x"},
        {"/x/.bashrc", ".bashrc", "", ".bashrc", "/x"},
        {"/x/a.", "a.", "", "a.", "/x"},
        {"/x/a.tar.gz", "a.tar.gz", "gz", "a.tar", "/x"},
        {"/Apps/Foo.app/", "Foo.app", "app", "Foo", "/Apps"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Paths::lastComponent(r.path), r.last) << r.path;
        EXPECT_EQ(Paths::extension(r.path), r.ext) << r.path;
        EXPECT_EQ(Paths::stem(r.path), r.stem) << r.path;
        EXPECT_EQ(Paths::parent(r.path), r.parent) << r.path;
    }
    EXPECT_EQ(Paths::join("/a", "b"), "/a/b");
    EXPECT_EQ(Paths::join("/a/", "/b"), "/a/b");
    EXPECT_EQ(Paths::join("/", "b"), "/b");
    EXPECT_EQ(Paths::join("", "b"), "b");
    EXPECT_EQ(Paths::join("/a", ""), "/a");
}

TEST(PathsTest, FileUrlEncodesLikeTheMac) {
    EXPECT_EQ(Paths::fileUrl("/Users/x/My Folder", true), "file:///Users/x/My%20Folder/");
    // The folder flag ensures one trailing slash and does not double one that is already there.
    EXPECT_EQ(Paths::fileUrl("/Users/x/My Folder/", true), "file:///Users/x/My%20Folder/");
    EXPECT_EQ(Paths::fileUrl("/a/b.txt", false), "file:///a/b.txt");
    EXPECT_EQ(Paths::fileUrl("/", true), "file:///");
    EXPECT_EQ(Paths::fileUrl("/a#b?c%d", false), "file:///a%23b%3Fc%25d");
    EXPECT_EQ(Paths::fileUrl("/!$&'()*+,=:@-._~", false), "file:///!$&'()*+,=:@-._~");
    EXPECT_EQ(Paths::fileUrl("/a;b", false), "file:///a%3Bb");
    EXPECT_EQ(Paths::fileUrl("/\"<>[]\\^`{|}", false), "file:///%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D");
    // Encoding goes byte by byte, so a name that is not valid UTF-8, such as the next one, still
    // has a URL.
    EXPECT_EQ(Paths::fileUrl("/caf\xC3\xA9", false), "file:///caf%C3%A9");
    EXPECT_EQ(Paths::fileUrl("/bad\xFF\nx", false), "file:///bad%FF%0Ax");
}

TEST(PathsTest, FileUrlRoundTripsAndRejectsForeignText) {
    for (const char* p : {"/", "/a b/c", "/caf\xC3\xA9/x#y?z%", "/bad\xFF\nname", "/a/b"}) {
        auto back = Paths::pathFromFileUrl(Paths::fileUrl(p, false));
        ASSERT_TRUE(back.has_value()) << p;
        EXPECT_EQ(*back, p);
    }
    EXPECT_EQ(Paths::pathFromFileUrl("file:///a/b/").value(), "/a/b");
    EXPECT_EQ(Paths::pathFromFileUrl("file://localhost/a").value(), "/a");
    // The scheme is matched without regard to case, a single slash without a host is accepted, and
    // hex digits may be lower case.
    EXPECT_EQ(Paths::pathFromFileUrl("FILE:/a%2fb").value(), "/a/b");
    // Refused are another scheme or host, a relative or empty path, a query, a fragment, a cut or
    // non-hex escape, and an encoded NUL, which no path can contain.
    for (const char* bad : {"", "http://x/a", "file://server/a", "file:relative", "file://", "file:///a?q=1",
                            "file:///a#frag", "file:///a%2", "file:///a%zz", "file:///a%00b", "/plain/path"}) {
        auto r = Paths::pathFromFileUrl(bad);
        EXPECT_FALSE(r.has_value()) << bad;
    }
}

}  // namespace PathsTest
}  // namespace tessary

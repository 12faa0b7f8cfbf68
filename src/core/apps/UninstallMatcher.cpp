/*
 * Decides by names and paths which files belong to an app. credentials reduces the app's names and
 * bundle identifier to normalized text, and the name rules normalize a file name the same way
 * before they compare the two. The strict rules want the app's name to end at the end of the file
 * name or at a separator, while ownedByInstalledApp also takes bare prefixes. The path functions
 * at the end compare whole standardized paths instead. Nothing is kept between calls.
 */
#include "core/apps/UninstallMatcher.h"

#include <algorithm>
#include <set>

#include "core/apps/AppText.h"
#include "platform/Paths.h"

namespace tessary {
namespace {

// Empty parts are dropped, so "a..b." gives "a" and "b". Callers that count the parts rely on
// this.
std::vector<std::string> splitDropEmpty(std::string_view s, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= s.size()) {
        // Without a further separator the end is clamped to the length, which takes the last part
        // and then ends the loop.
        const std::size_t end = std::min(s.find(sep, start), s.size());
        if (end > start) parts.emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The characters a regular expression's "." does not match.
bool hasLineTerminator(std::string_view s) {
    // Works on UTF-8 bytes: line feed to carriage return, then U+0085 (c2 85), U+2028 and U+2029
    // (e2 80 a8 and a9). The length checks keep a sequence cut off at the end from being read past
    // it.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x0a && c <= 0x0d) return true;
        if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return true;
        if (c == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) == 0xa8 || static_cast<unsigned char>(s[i + 2]) == 0xa9)) {
            return true;
        }
    }
    return false;
}

// The views point into `c`, which must outlive the result.
std::vector<std::string_view> alternatives(const AppCredentials& c) {
    std::vector<std::string_view> alts(c.tokens.begin(), c.tokens.end());
    if (c.bundleID) alts.push_back(*c.bundleID);
    return alts;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Upper-case hex digits are not accepted, because the names tested here are already in lower case.
bool isHexOrHyphen(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || c == '-'; }

// After the app's name: five or more of [0-9a-f-], or a date
// DDDD-D(D)-D(D); anything may follow either.
bool isCrashSuffix(std::string_view r) {
    // Only the first five characters are tested: "3f2a9-x" passes, "helper" fails at its "h", and
    // "beta" is too short. The length check comes first so that the range stays inside the text.
    if (r.size() >= 5 && std::all_of(r.begin(), r.begin() + 5, isHexOrHyphen)) return true;
    if (r.size() < 8 || !std::all_of(r.begin(), r.begin() + 4, isDigit) || r[4] != '-') return false;
    for (std::size_t monthDigits = 1; monthDigits <= 2; ++monthDigits) {
        const std::size_t dash = 5 + monthDigits;
        if (dash + 1 >= r.size()) break;
        if (!std::all_of(r.begin() + 5, r.begin() + static_cast<std::ptrdiff_t>(dash), isDigit)) break;
        if (r[dash] == '-' && isDigit(r[dash + 1])) return true;
    }
    return false;
}

// How much of the normalized name `alt` accounts for when the name is `alt`
// followed by nothing or by what the rule allows after it; 0 when it does not
// match.
std::size_t matchedLength(std::string_view name, std::string_view alt, bool crashReport) {
    // An empty `alt` would be a prefix of every name, so it counts as no match.
    if (alt.empty() || !name.starts_with(alt)) return 0;
    const std::string_view rest = name.substr(alt.size());
    if (rest.empty()) return alt.size();
    if (hasLineTerminator(rest)) return 0;
    // The length of `alt` is returned, not that of the name, so that claimedByCloserApp can
    // compare how specific two matches are.
    if (rest.front() == '.') return alt.size();
    if (crashReport && (rest.front() == '_' || rest.front() == '-') && isCrashSuffix(rest.substr(1))) return alt.size();
    return 0;
}

}  // namespace

// For the identifier "org.sample.viewer" this gives the token "viewer", the company token "sample"
// and the whole identifier, besides the tokens from the names.
AppCredentials UninstallMatcher::credentials(std::string_view appName, std::optional<std::string_view> bundleID,
                                             std::optional<std::string_view> executable,
                                             std::optional<std::string_view> displayName) {
    // The set makes the tokens unique and ascending, as AppCredentials promises.
    std::set<std::string> tokens;
    auto addName = [&](std::string_view n) {
        std::string norm = AppText::normalizedName(n);
        // Shorter names are dropped, since a token claims every file whose name is the token
        // followed by a dot. Characters are counted rather than bytes, so names in other scripts
        // are measured alike.
        if (AppText::characterCount(norm) >= 3) tokens.insert(std::move(norm));
    };
    addName(appName);
    if (executable) addName(*executable);
    if (displayName) addName(*displayName);

    AppCredentials out;
    // An empty identifier would be an alternative that matches every name
    // beginning with a dot; it identifies nothing, so it counts as absent.
    if (bundleID && !bundleID->empty()) {
        const auto parts = splitDropEmpty(*bundleID, '.');
        // A last part under five characters, such as "app" or "mac", is too general to serve as a
        // token.
        if (!parts.empty() && AppText::characterCount(parts.back()) >= 5) tokens.insert(AppText::lower(parts.back()));
        // Only an identifier of exactly three parts gives a vendor word. With two or four parts
        // the middle is not clearly the vendor.
        if (parts.size() == 3 && AppText::characterCount(parts[1]) >= 4) out.companyToken = AppText::lower(parts[1]);
        out.bundleID = AppText::lower(*bundleID);
    }
    out.tokens.assign(tokens.begin(), tokens.end());
    return out;
}

bool UninstallMatcher::matches(std::string_view fileName, const AppCredentials& credentials) {
    const std::string name = AppText::normalizedName(fileName);
    for (std::string_view alt : alternatives(credentials)) {
        // A failed alternative does not end the search, because another token or the identifier
        // may still fit. With the token "viewer", "viewer.plist" matches and "viewerpro" does not.
        if (!name.starts_with(alt)) continue;
        const std::string_view rest = std::string_view(name).substr(alt.size());
        if (rest.empty()) return true;
        if (rest.front() == '.' && !hasLineTerminator(rest)) return true;
    }
    return false;
}

bool UninstallMatcher::matchesCrashReport(std::string_view fileName, const AppCredentials& credentials) {
    // The plain rule goes first, so the loop below has only the "_" and "-" endings left to test.
    // "viewer_2024-01-15.crash" matches the token "viewer", while "viewer-helper" does not.
    if (matches(fileName, credentials)) return true;
    const std::string name = AppText::normalizedName(fileName);
    for (std::string_view alt : alternatives(credentials)) {
        if (!name.starts_with(alt)) continue;
        const std::string_view rest = std::string_view(name).substr(alt.size());
        if (rest.empty() || (rest.front() != '_' && rest.front() != '-') || hasLineTerminator(rest)) continue;
        if (isCrashSuffix(rest.substr(1))) return true;
    }
    return false;
}

bool UninstallMatcher::companyMatches(std::string_view fileName, const AppCredentials& credentials) {
    // Equality, not a prefix: the vendor word says nothing about which of the vendor's apps a
    // longer name belongs to.
    return credentials.companyToken && AppText::normalizedName(fileName) == *credentials.companyToken;
}

bool UninstallMatcher::claimedByCloserApp(std::string_view fileName, const AppCredentials& credentials,
                                          const std::set<std::string>& installedBundleIDs, bool crashReport) {
    const std::string name = AppText::normalizedName(fileName);
    std::size_t own = 0;
    // The longest match among the app's own names, or 0 when none fits, in which case a match by
    // another installed identifier is enough to claim the name.
    for (std::string_view alt : alternatives(credentials)) own = std::max(own, matchedLength(name, alt, crashReport));
    for (const std::string& other : installedBundleIDs) {
        // The set may hold the app itself, which must not claim its own files.
        if (credentials.bundleID && other == *credentials.bundleID) continue;
        // Strictly longer, so a tie stays with this app. For "a.b.mail.beta.plist" the app
        // "a.b.mail" matches 8 characters and "a.b.mail.beta" 13, so the other app claims it.
        if (other.size() > own && matchedLength(name, other, crashReport) > 0) return true;
    }
    return false;
}

bool UninstallMatcher::ownedByInstalledApp(std::string_view fileName, const AppCredentials& credentials) {
    if (matches(fileName, credentials)) return true;
    const std::string name = AppText::normalizedName(fileName);
    if (credentials.companyToken && *credentials.companyToken == name) return true;
    for (const auto& t : credentials.tokens) {
        // No separator is needed after the token here: "viewer" also covers "viewerdata". Tokens
        // of three characters are left to the strict rule above, since as bare prefixes they would
        // cover too much.
        if (AppText::characterCount(t) >= 4 && name.starts_with(t)) return true;
    }
    // Applies to names that look like an identifier. The raw name is checked because normalizing
    // removes the spaces. The dot matters for the reverse prefix test: "org.sample" counts as
    // owned by "org.sample.viewer", but a folder named just "org" does not.
    if (fileName.find('.') != std::string_view::npos && fileName.find(' ') == std::string_view::npos &&
        credentials.bundleID) {
        const std::string& id = *credentials.bundleID;
        if (name.starts_with(id) || id.starts_with(name)) return true;
    }
    return false;
}

bool UninstallMatcher::agentProgramLinksToApp(const std::vector<std::string>& programPaths,
                                              std::string_view appBundlePath,
                                              const std::vector<std::string>& residuePaths) {
    std::vector<std::string> roots;
    roots.push_back(Paths::standardize(appBundlePath));
    for (const auto& r : residuePaths) roots.push_back(Paths::standardize(r));
    for (const auto& program : programPaths) {
        const std::string p = Paths::standardize(program);
        for (const auto& root : roots) {
            // The slash after the root keeps a neighbour with a longer name out:
            // "/Applications/Foo.app" covers "/Applications/Foo.app/Contents/x" but not
            // "/Applications/Foo.app2".
            if (p == root || (p.size() > root.size() && p.starts_with(root) && p[root.size()] == '/')) return true;
        }
    }
    return false;
}

std::vector<std::string> UninstallMatcher::protectedPaths(std::string_view home) {
    // `home` is joined as given, so it must be a standardized path without a trailing slash for
    // these entries to equal what isProtected compares them with.
    const std::string h(home);
    return {"/",
            "/Library",
            "/Library/Filesystems",
            "/Library/Extensions",
            "/Library/PreferencePanes",
            "/Library/LaunchAgents",
            "/Library/LaunchDaemons",
            "/System",
            "/Applications",
            "/bin",
            "/sbin",
            "/usr",
            "/cores",
            "/private",
            "/var",
            "/tmp",
            "/opt",
            "/etc",
            "/Users",
            "/Volumes",
            h,
            h + "/Library",
            h + "/.Trash",
            h + "/Documents",
            h + "/Desktop",
            h + "/Downloads",
            h + "/Applications",
            h + "/Library/Application Support",
            h + "/Library/Caches",
            h + "/Library/Preferences",
            h + "/Library/Containers",
            h + "/Library/Group Containers",
            h + "/Library/LaunchAgents",
            h + "/Library/Logs"};
}

bool UninstallMatcher::isProtected(std::string_view path, std::string_view home) {
    std::string p = Paths::standardize(path);
    // A trailing slash must not hide a protected folder. The root "/" is one character long and
    // stays as it is.
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto all = protectedPaths(home);
    return std::find(all.begin(), all.end(), p) != all.end();
}

}  // namespace tessary

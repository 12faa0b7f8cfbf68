#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// What identifies one app by name: lower-case name tokens (each at least
// three characters, unique, ascending), the lower-cased bundle identifier and
// the vendor word of a three-part bundle identifier.
struct AppCredentials {
    std::vector<std::string> tokens{};
    std::optional<std::string> bundleID{};
    std::optional<std::string> companyToken{};

    bool operator==(const AppCredentials&) const = default;
};

// Decides from names alone whether a file or folder belongs to an app, and
// recognises the fixed folders that must never be removed as a whole. Pure
// functions; safe on any thread. All name matching works on normalized names
// (spaces removed, lower case).
//
// The name rules are plain text comparisons equivalent to the anchored
// patterns the uninstaller was designed with; a name holding a line break is
// never taken for an app's name.
namespace UninstallMatcher {

[[nodiscard]] AppCredentials credentials(std::string_view appName, std::optional<std::string_view> bundleID,
                                         std::optional<std::string_view> executable,
                                         std::optional<std::string_view> displayName);

// The name is a token or the bundle identifier, optionally followed by a dot
// and anything.
[[nodiscard]] bool matches(std::string_view fileName, const AppCredentials& credentials);

// `matches`, or a token or the bundle identifier followed by "_" or "-" and
// then five or more characters of lower-case hex digits and hyphens, or a
// date year-month-day (4 digits, then twice a hyphen and 1 or 2 digits),
// followed by anything.
[[nodiscard]] bool matchesCrashReport(std::string_view fileName, const AppCredentials& credentials);

// The normalized name is exactly the vendor word.
[[nodiscard]] bool companyMatches(std::string_view fileName, const AppCredentials& credentials);

// Whether another installed app has a bundle identifier (lower case, in
// `installedBundleIDs`) that the name matches by the same rule (`matches`,
// or `matchesCrashReport` for a crash report) and more closely than any of
// the credentials' names: "a.b.mail.beta.plist" belongs to "a.b.mail.beta",
// not to "a.b.mail". Such a name is the other app's and never a leftover.
[[nodiscard]] bool claimedByCloserApp(std::string_view fileName, const AppCredentials& credentials,
                                      const std::set<std::string>& installedBundleIDs, bool crashReport = false);

// The loose rule that keeps data of installed apps out of the leftovers.
[[nodiscard]] bool ownedByInstalledApp(std::string_view fileName, const AppCredentials& credentials);

// Whether a program path of a launch item lies at or inside the app bundle or
// one of its leftover paths (all standardized first).
[[nodiscard]] bool agentProgramLinksToApp(const std::vector<std::string>& programPaths, std::string_view appBundlePath,
                                          const std::vector<std::string>& residuePaths);

// The 34 fixed folders (system folders, the home folder and its main
// folders) that are never removed or picked as a whole. Only the folders
// themselves: a path inside one is not protected by this test.
[[nodiscard]] std::vector<std::string> protectedPaths(std::string_view home);
[[nodiscard]] bool isProtected(std::string_view path, std::string_view home);

}  // namespace UninstallMatcher
}  // namespace tessary

/*
 * Finds desktop entries on disk, reads each into an Entry, and answers questions about what it
 * holds. collect walks a folder tree and hands each candidate file to read, which loads a bounded
 * amount of text, passes it to parse and then records where the entry came from. The remaining
 * functions work on the values alone: execArguments splits a command line, programArguments strips
 * a leading env from it, and mainEntryRank builds on both to compare entries of one package.
 * Failures surface as an empty result or a skipped entry, so one bad file does not end a listing.
 */
#include "core/apps/DesktopEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/apps/DesktopAppSupport.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using DesktopAppSupport::contains;
using DesktopAppSupport::trim;

// The names in a folder with their kinds as lstat gives them: a link is a
// link, whatever it points at. A sub-folder is never entered through a link.
std::vector<std::pair<std::string, mode_t>> listing(const fs::path& folder, bool top) {
    std::vector<std::pair<std::string, mode_t>> out;
    // Only the top folder may itself be a link; below it O_NOFOLLOW also refuses a folder swapped
    // for a link after its parent was listed. A folder that cannot be opened counts as empty.
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (top ? 0 : O_NOFOLLOW));
    if (opened < 0) return out;
    DIR* dir = ::fdopendir(opened);
    // Once fdopendir succeeds the stream owns the descriptor and closedir releases it, so it is
    // closed by hand only on this failure path.
    if (dir == nullptr) {
        ::close(opened);
        return out;
    }
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // Examined relative to the open folder, so renaming the folder meanwhile cannot redirect
        // the lookup. A name that has vanished is left out.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) out.emplace_back(name, st.st_mode);
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the result repeatable.
    std::ranges::sort(out);
    return out;
}

void collectInto(const fs::path& folder, const std::string& prefix, int depth,
                 std::vector<DesktopEntries::Entry>& out) {
    for (const auto& [name, mode] : listing(folder, depth == 0)) {
        if (S_ISDIR(mode)) {
            // The top folder is depth 0, so folders down to depth 3 are listed and deeper ones
            // ignored. The prefix grows on the way: "kde/foo.desktop" gets the ID
            // "kde-foo.desktop".
            if (depth < 3) collectInto(folder / name, prefix + name + "-", depth + 1, out);
            continue;
        }
        if (!name.ends_with(".desktop") || !(S_ISREG(mode) || S_ISLNK(mode))) continue;
        if (auto entry = DesktopEntries::read(folder / name, prefix + name)) out.push_back(std::move(*entry));
    }
}

}  // namespace

std::optional<DesktopEntries::Entry> DesktopEntries::parse(std::string_view text) {
    Entry entry;
    bool inGroup = false;
    bool found = false;
    for (const std::string& raw : DesktopAppSupport::lines(text)) {
        const std::string line = trim(raw);
        if (line.empty() || line.starts_with("#")) continue;
        if (line.starts_with("[")) {
            // Any other header, such as "[Desktop Action new]", closes the group, so that action's
            // Name and Exec cannot overwrite the application's own.
            inGroup = line == "[Desktop Entry]";
            found = found || inGroup;
            continue;
        }
        if (!inGroup) continue;
        // Splits at the first '=' only: "Exec=env A=1 app" gives the key "Exec" and the value "env
        // A=1 app". When a key is repeated, the last value wins.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(std::string_view(line).substr(0, eq));
        const std::string value = trim(std::string_view(line).substr(eq + 1));
        if (key == "Type")
            entry.type = value;
        else if (key == "Name")
            entry.name = value;
        else if (key == "Exec")
            entry.exec = value;
        else if (key == "TryExec")
            entry.tryExec = value;
        else if (key == "Icon")
            entry.icon = value;
        else if (key == "StartupWMClass")
            entry.startupWMClass = value;
        else if (key == "X-Flatpak")
            entry.flatpakID = value;
        else if (key == "X-SnapInstanceName")
            entry.snapName = value;
        else if (key == "NoDisplay")
            entry.noDisplay = value == "true";
        else if (key == "Hidden")
            entry.hidden = value == "true";
        else if (key == "OnlyShowIn")
            entry.onlyShowIn = DesktopAppSupport::list(value, ';');
        else if (key == "NotShowIn")
            entry.notShowIn = DesktopAppSupport::list(value, ';');
        else if (key == "Categories")
            entry.categories = DesktopAppSupport::list(value, ';');
    }
    if (!found) return std::nullopt;
    return entry;
}

std::optional<DesktopEntries::Entry> DesktopEntries::read(const Path& file, std::string desktopID) {
    struct stat before {};
    if (::lstat(file.c_str(), &before) != 0) return std::nullopt;
    // The entry itself is recorded only when it is no link: only such an
    // entry may later be moved to the Trash with its app.
    const bool link = S_ISLNK(before.st_mode);
    const auto text =
        RegularFile::read(file, kMaxEntryBytes, link ? RegularFile::Links::follow : RegularFile::Links::refuse);
    if (!text) return std::nullopt;
    auto entry = parse(*text);
    if (!entry) return std::nullopt;
    entry->file = file;
    entry->desktopID = std::move(desktopID);
    struct stat after {};
    // Compares device and inode with those seen before reading. If the file was replaced in
    // between, the entry is still returned but without an identity, since the text may belong to
    // another file.
    if (!link && ::lstat(file.c_str(), &after) == 0 && S_ISREG(after.st_mode) && after.st_ino == before.st_ino &&
        after.st_dev == before.st_dev) {
        entry->identity =
            FileIdentity{static_cast<std::uint64_t>(after.st_dev), static_cast<std::uint64_t>(after.st_ino)};
    }
    return entry;
}

std::vector<DesktopEntries::Entry> DesktopEntries::collect(const Path& applications) {
    std::vector<Entry> out;
    collectInto(applications, "", 0, out);
    return out;
}

// Splits on spaces and tabs outside quotes. For example, `app --name="My App" %U` gives "app" and
// "--name=My App".
std::vector<std::string> DesktopEntries::execArguments(std::string_view exec) {
    std::vector<std::string> out;
    std::string cur;
    bool inWord = false;
    bool quoted = false;
    bool fieldCode = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            // A backslash escapes the next character only inside quotes; elsewhere it is kept as
            // an ordinary character.
            if (c == '\\' && i + 1 < exec.size()) {
                cur += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                cur += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            // A word left empty by a field code is dropped, while an explicit "" stays as an empty
            // argument. "--file=%f" keeps its text and becomes "--file=".
            if (inWord && !(fieldCode && cur.empty())) out.push_back(cur);
            cur.clear();
            inWord = fieldCode = false;
            continue;
        }
        inWord = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '%' && i + 1 < exec.size()) {
            const char code = exec[++i];
            if (code == '%')
                cur += '%';
            else
                fieldCode = true;
        } else {
            cur += c;
        }
    }
    // The last word has no blank after it to end it, so it is added here, even if its quote was
    // never closed.
    if (inWord && !(fieldCode && cur.empty())) out.push_back(cur);
    return out;
}

std::vector<std::string> DesktopEntries::programArguments(std::string_view exec) {
    std::vector<std::string> args = execArguments(exec);
    std::size_t i = 0;
    // Matching the last component also covers "/usr/bin/env". "env A=1 app --new" gives "app" and
    // "--new"; a line with nothing after the assignments gives an empty list.
    if (i < args.size() && Paths::lastComponent(args[i]) == "env") {
        ++i;
        while (i < args.size() && (args[i].find('=') != std::string::npos || args[i].starts_with("-"))) ++i;
    }
    return {args.begin() + static_cast<std::ptrdiff_t>(i), args.end()};
}

int DesktopEntries::mainEntryRank(const Entry& entry, std::string_view package) {
    using DesktopAppSupport::lower;
    // Programs that run another program as root: the entry is the app's
    // "as root" variant whatever it is named.
    static const std::vector<std::string_view> rootLaunchers = {
        "pkexec", "sudo", "gksu", "gksudo", "kdesu", "kdesudo", "su-to-root", "beesu", "lxsudo", "lxqt-sudo"};
    // Drops an architecture qualifier: "foo:amd64" is compared as "foo".
    const std::string bare = lower(package.substr(0, package.find(':')));
    const std::vector<std::string> args = programArguments(entry.exec);
    const std::string program = args.empty() ? std::string() : lower(Paths::lastComponent(args[0]));
    const std::string stem = lower(Paths::stem(entry.desktopID));
    // Tested first because for "pkexec foo" the program is the launcher, and a name match further
    // down could otherwise rank the entry well.
    if (contains(rootLaunchers, program) || program.ends_with("-root") || stem.ends_with("-root") ||
        stem.ends_with("_root")) {
        return 5;
    }
    const bool settings =
        std::ranges::any_of(entry.categories,
                            [](const std::string& c) {
                                return c == "Settings" || c == "DesktopSettings" || c.ends_with("-SettingsDialog");
                            }) ||
        stem.ends_with("-settings") || stem.ends_with("-preferences");
    // Comes before the settings test, so a package whose own program is a settings tool still
    // ranks 0. Field codes are already gone, so "foo %F" counts as having no options.
    if (program == bare && args.size() == 1) return 0;
    // "org.xfce.mousepad" is named like "mousepad".
    const std::string lastPart = stem.substr(stem.rfind('.') == std::string::npos ? 0 : stem.rfind('.') + 1);
    if (settings) return 4;
    if (stem == bare || lastPart == bare) return 1;
    if (program == bare) return 2;
    return args.size() == 1 ? 3 : 4;
}

bool DesktopEntries::isVisible(const Entry& entry, const std::vector<std::string>& currentDesktops) {
    if (entry.type != "Application" || entry.noDisplay || entry.hidden) return false;
    // With no current desktop this is false for every list: an entry with OnlyShowIn is then
    // hidden, and NotShowIn hides nothing.
    const auto shown = [&](const std::vector<std::string>& list) {
        return std::ranges::any_of(currentDesktops, [&](const std::string& d) { return contains(list, d); });
    };
    if (!entry.onlyShowIn.empty() && !shown(entry.onlyShowIn)) return false;
    return !shown(entry.notShowIn);
}

}  // namespace tessary

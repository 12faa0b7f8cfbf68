/*
 * Removes app bundles and launch items with administrator rights by writing one shell script,
 * having a runner execute it and reading back what it prints. run() lets through the steps that
 * pass isAllowed(), script() turns them into calls of two shell functions, and parse() maps the
 * printed status lines to step indexes. An index is the step's position in the caller's list,
 * which ties script, output and results together. Order counts: the script skips a launch item if
 * the latest bundle before it was neither removed nor already missing.
 */
#include "core/uninstall/AdminUninstaller.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

#include "core/apps/UninstallScanner.h"
#include "core/clean/AdminCleaner.h"
#include "core/i18n/Localization.h"
#include "core/support/Uuid.h"
#include "platform/Paths.h"

namespace tessary::AdminUninstaller {
namespace {

using AdminCleaner::quote;

constexpr std::size_t kDisplayNameLimit = 60;

// The folder part and the last component, as the script's fields need them.
std::pair<std::string, std::string> split(std::string_view path) {
    return {Paths::parent(path), Paths::lastComponent(path)};
}

// The folder has to equal one of the two launch folders as text, so an item in a subfolder is
// refused.
bool allowedLaunchItem(const LaunchTarget& item, const Roots& roots) {
    if (!AdminCleaner::isSanePath(item.path)) return false;
    const auto [folder, name] = split(item.path);
    if (folder != roots.launchAgents && folder != roots.launchDaemons) return false;
    // Seven is one more than the length of ".plist": the bare suffix is refused, and "a.plist" is
    // the shortest name that passes.
    if (name.size() < 7 || !name.ends_with(".plist")) return false;
    // A missing label is accepted: bootoutTarget() then gives an empty string and the script only
    // removes the file.
    return !item.label || isSafeIdentifier(*item.label);
}

bool allowedBundle(const BundleTarget& bundle, const Roots& roots) {
    if (!AdminCleaner::isSanePath(bundle.path)) return false;
    if (!isAllowedBundlePath(bundle.path, roots.applications)) return false;
    // The script compares these as text with stat's device:inode output, so only that form can
    // ever match.
    if (!isIdentity(bundle.parentIdentity) || !isIdentity(bundle.bundleIdentity)) return false;
    if (!isSafeIdentifier(bundle.bundleID) || bundle.bundleID == ownBundleID) return false;
    // Lowercased so that the prefix test ignores letter case; the comparison with ownBundleID
    // above is exact.
    std::string lower = bundle.bundleID;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return !lower.starts_with("com.apple.");
}

// Names the job for launchctl. The label "org.example.helper" becomes "system/org.example.helper"
// for an item in the daemons folder and, with uid 1000, "gui/1000/org.example.helper" for one in
// the agents folder. The empty result for a missing label makes the script skip the bootout.
std::string bootoutTarget(const LaunchTarget& item, uid_t uid, const Roots& roots) {
    if (!item.label) return {};
    const std::string domain =
        split(item.path).first == roots.launchDaemons ? std::string("system") : "gui/" + std::to_string(uid);
    return domain + "/" + *item.label;
}

// The whole text must be a number that fits: "+12" gives 12, while "12k", "" and an overflowing
// value give none. So does "-", which the script prints when it has no size.
std::optional<std::int64_t> integer(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// These are the words the script echoes. refused and notAuthorized are not among them because
// run() sets those itself.
std::optional<Status::Kind> statusWord(std::string_view word) {
    using K = Status::Kind;
    static constexpr std::pair<std::string_view, K> kWords[] = {
        {"done", K::done},         {"missing", K::missing}, {"changed", K::changed}, {"blocked", K::blocked},
        {"stranded", K::stranded}, {"skipped", K::skipped}, {"failed", K::failed},
    };
    for (const auto& [w, k] : kWords) {
        if (w == word) return k;
    }
    return std::nullopt;
}

std::vector<std::string_view> splitAny(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // The <= lets a trailing separator yield a last empty piece: "1:" gives "1" and "", which
    // isIdentity() relies on to refuse it.
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of(separators, start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        out.push_back(text.substr(start, stop - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

// The first `count` grapheme clusters, or the whole text when it is shorter;
// `cut` tells whether anything was left out.
std::string prefixGraphemes(const icu::UnicodeString& text, std::size_t count, bool& cut) {
    cut = false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string out;
    if (U_FAILURE(status) || !it) {
        text.toUTF8String(out);
        return out;
    }
    it->setText(text);
    std::size_t seen = 0;
    int32_t end = it->first();
    // A cut shows only when one more cluster follows the limit. With count 2, "abc" has boundaries
    // 1, 2 and 3: at 3, seen is already 2, so cut is set and end stays at 2. "ab" runs out first
    // and is returned whole.
    for (int32_t next = it->next(); next != icu::BreakIterator::DONE; next = it->next()) {
        if (seen == count) {
            cut = true;
            break;
        }
        ++seen;
        end = next;
    }
    if (!cut) end = text.length();
    text.tempSubString(0, end).toUTF8String(out);
    return out;
}

}  // namespace

const Roots& Roots::system() {
    static const Roots roots;
    return roots;
}

Roots Roots::of(const Environment& env) {
    Roots r;
    r.applications = env.underRoot(r.applications).string();
    r.launchAgents = env.underRoot(r.launchAgents).string();
    r.launchDaemons = env.underRoot(r.launchDaemons).string();
    r.stagingParent = env.underRoot(r.stagingParent).string();
    r.launchctl = env.tool("launchctl").string();
    // allowedLaunchItem() compares folders as plain text, so the roots need one standard spelling.
    // launchctl is left out; script() treats an empty one as no tool.
    for (std::string* p : {&r.applications, &r.launchAgents, &r.launchDaemons, &r.stagingParent}) {
        *p = Paths::standardize(*p);
    }
    return r;
}

bool isIdentity(std::string_view text) {
    const auto pieces = splitAny(text, ":");
    return pieces.size() == 2 && std::ranges::all_of(pieces, [](std::string_view p) {
               return !p.empty() && std::ranges::all_of(p, [](char c) { return c >= '0' && c <= '9'; });
           });
}

// The identifier and bundle path rules are the scanner's own, so a change there also changes which
// steps are admitted here.
bool isSafeIdentifier(std::string_view text) { return UninstallScanner::isSafeIdentifier(text); }

std::optional<std::string> identity(const std::string& path) { return UninstallScanner::identity(path); }

bool isAllowedBundlePath(std::string_view path, std::string_view applications) {
    return UninstallScanner::isAdminBundlePath(path, applications);
}

bool isAllowed(const Step& step, const Roots& roots) {
    if (const auto* bundle = std::get_if<BundleTarget>(&step)) return allowedBundle(*bundle, roots);
    return allowedLaunchItem(std::get<LaunchTarget>(step), roots);
}

std::string displayName(std::string_view name) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size()));
    icu::UnicodeString kept;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        const auto type = u_charType(c);
        // Dropped before the length is measured, so line breaks and direction marks neither reach
        // the prompt nor use up the limit.
        if (type != U_CONTROL_CHAR && type != U_FORMAT_CHAR) kept.append(c);
        i += U16_LENGTH(c);
    }
    bool cut = false;
    std::string out = prefixGraphemes(kept, kDisplayNameLimit, cut);
    if (cut) out += "\u2026";
    return out;
}

std::string prompt(const std::vector<Step>& steps, std::string_view appName) {
    // The numbers follow the order of the alternatives in Step, bundle before launch item;
    // reordering the variant would swap the prompts. A list with neither kind gets the plain
    // bundle text.
    const bool bundles = std::ranges::any_of(steps, [](const Step& s) { return s.index() == 0; });
    const bool launches = std::ranges::any_of(steps, [](const Step& s) { return s.index() == 1; });
    const char* key = bundles && launches ? "uninstall.admin.prompt.appAndLaunch"
                      : launches          ? "uninstall.admin.prompt.launch"
                                          : "uninstall.admin.prompt";
    return L(key, displayName(appName));
}

// Puts together the prelude, the shell functions, one call per admitted step and a final exit.
// Paths, identities and launch targets pass through quote(), so the shell takes each as a single
// word.
std::string script(const std::vector<std::pair<std::size_t, Step>>& admitted, std::string_view staging, uid_t uid,
                   const Roots& roots) {
    // The prelude has to come first: the functions below call present, realdir and kb, which they
    // do not define.
    std::vector<std::string> lines(AdminCleaner::scriptPrelude.begin(), AdminCleaner::scriptPrelude.end());
    const std::string launchctl =
        roots.launchctl.empty() ? std::string() : "  [ -n \"$3\" ] && " + quote(roots.launchctl) + " bootout \"$3\"";
    // ok starts at 1, so launch items with no bundle before them run. bundle() clears it and sets
    // it again only when the bundle is gone or missing. It works inside the parent folder on
    // "./name" after matching both identities. The staging folder must be on the same device
    // (${4%%:*} turns "2049:131" into "2049"), so that the move can be a rename that keeps the
    // inode. The identity is checked again after the move, because the name may have changed hands
    // in between; a mismatch goes to back() instead of being deleted.
    const std::vector<std::string> body = {
        "ok=1",
        "S=" + quote(staging),
        // Puts a staged bundle back, never over something new at its name.
        "back() {",
        "  if ! present \"./$2\" && /bin/mv -n -- \"$S/b\" \"./$2\" && ! present \"$S/b\"; then",
        "    /bin/rmdir -- \"$S\"; echo \"$3 $1\"",
        "  else echo \"stranded $1\"; fi",
        "}",
        "bundle() {",
        "  i=$1; n=$3; ok=0",
        "  cd -P -- \"$2\" || { echo \"missing $i\"; ok=1; return; }",
        "  [ \"$(/usr/bin/stat -c %d:%i .)\" = \"$4\" ] || { echo \"changed $i\"; return; }",
        "  present \"./$n\" || { echo \"missing $i\"; ok=1; return; }",
        "  realdir \"./$n\" && [ \"$(/usr/bin/stat -c %d:%i \"./$n\")\" = \"$5\" ] || { echo \"changed $i\"; return; }",
        "  /bin/mkdir -m 700 -- \"$S\" || { echo \"failed $i\"; return; }",
        "  [ \"$(/usr/bin/stat -c %d \"$S\")\" = \"${4%%:*}\" ] || { /bin/rmdir -- \"$S\"; echo \"failed $i\"; return; "
        "}",
        "  k=$(kb \"./$n\")",
        "  /bin/mv -- \"./$n\" \"$S/b\" || { /bin/rmdir -- \"$S\"; echo \"blocked $i\"; return; }",
        "  if [ -L \"$S/b\" ] || [ \"$(/usr/bin/stat -c %d:%i \"$S/b\")\" != \"$5\" ]; then",
        "    back \"$i\" \"$n\" changed; return",
        "  fi",
        "  if /bin/rm -rf --one-file-system -- \"$S/b\" && ! present \"$S/b\"; then",
        "    /bin/rmdir -- \"$S\"; echo \"done $i ${k:--}\"; ok=1",
        "  else back \"$i\" \"$n\" blocked; fi",
        "}",
        "launch() {",
        "  i=$1",
        "  [ \"$ok\" = 1 ] || { echo \"skipped $i\"; return; }",
        "  present \"$2\" || { echo \"missing $i\"; return; }",
        "  realdir \"$2\" && { echo \"changed $i\"; return; }",
    };
    lines.insert(lines.end(), body.begin(), body.end());
    // Placed after the checks and before the removal, so the job is addressed only for a file that
    // is present and not a folder.
    if (!launchctl.empty()) lines.push_back(launchctl);
    // Measured before the removal, since nothing is left to measure afterwards; ${k:--} below
    // prints "-" if the size is empty.
    lines.emplace_back("  k=$(kb \"$2\")");
    lines.emplace_back(
        "  if /bin/rm -f -- \"$2\" && ! present \"$2\"; then echo \"done $i ${k:--}\"; else echo \"failed $i\"; fi");
    lines.emplace_back("}");
    for (const auto& [index, step] : admitted) {
        if (const auto* b = std::get_if<BundleTarget>(&step)) {
            const auto [folder, name] = split(b->path);
            lines.push_back("bundle " + std::to_string(index) + " " + quote(folder) + " " + quote(name) + " " +
                            quote(b->parentIdentity) + " " + quote(b->bundleIdentity));
        } else {
            const auto& l = std::get<LaunchTarget>(step);
            lines.push_back("launch " + std::to_string(index) + " " + quote(l.path) + " " +
                            quote(bootoutTarget(l, uid, roots)));
        }
    }
    // Results travel in the printed lines, so a failed step must not become the script's exit
    // status.
    lines.emplace_back("exit 0");
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

// "done 3 5120" sets step 3 to done with 5120 kilobytes; "done 3 -" sets it to done without a
// size. Lines with an unknown first word or no numeric index are passed over, and a later line for
// the same index replaces the earlier one.
std::map<std::int64_t, Status> parse(std::string_view output) {
    std::map<std::int64_t, Status> out;
    for (std::string_view line : splitAny(output, "\r\n")) {
        std::vector<std::string_view> pieces;
        for (std::string_view p : splitAny(line, " ")) {
            if (!p.empty()) pieces.push_back(p);
        }
        if (pieces.size() < 2) continue;
        const auto index = integer(pieces[1]);
        const auto kind = statusWord(pieces[0]);
        if (!index || !kind) continue;
        Status status = Status::of(*kind);
        if (*kind == Status::Kind::done && pieces.size() > 2) status.kilobytes = integer(pieces[2]);
        out[*index] = status;
    }
    return out;
}

std::vector<Status> run(const std::vector<Step>& steps, std::string_view promptText, const Roots& roots, uid_t uid,
                        const AdminScriptRunner& runner) {
    // Every step starts as refused, and only admitted ones are overwritten below, so the results
    // keep the order and length of the input.
    std::vector<Status> results(steps.size(), Status::of(Status::Kind::refused));
    std::vector<std::pair<std::size_t, Step>> admitted;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (isAllowed(steps[i], roots)) admitted.emplace_back(i, steps[i]);
    }
    // With nothing admitted the runner is not called at all.
    if (admitted.empty()) return results;
    const std::string staging = roots.stagingParent + "/morvanta-uninstall-" + Uuid::random().text();
    const AdminRunResult ran = runner.run(script(admitted, staging, uid, roots), promptText);
    std::map<std::int64_t, Status> parsed;
    // Any other outcome leaves the map empty, so the admitted steps end as failed, or as
    // notAuthorized when the runner says so.
    if (ran.kind == AdminRunResult::Kind::output) parsed = parse(ran.text);
    for (const auto& [index, _] : admitted) {
        if (ran.kind == AdminRunResult::Kind::notAuthorized) {
            results[index] = Status::of(Status::Kind::notAuthorized);
            continue;
        }
        const auto it = parsed.find(static_cast<std::int64_t>(index));
        // An admitted step without a status line counts as failed, for example when the script
        // stopped before reaching it.
        results[index] = it == parsed.end() ? Status::of(Status::Kind::failed) : it->second;
        // One staging folder serves the run, and a stranded bundle keeps it,
        // so no later bundle can be staged there: the location is unique.
        if (results[index].kind == Status::Kind::stranded && std::holds_alternative<BundleTarget>(steps[index])) {
            results[index].strandedAt = staging + "/b";
        }
    }
    return results;
}

}  // namespace tessary::AdminUninstaller

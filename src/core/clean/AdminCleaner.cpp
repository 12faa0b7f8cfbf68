/*
 * Turns a list of administrator items into one shell script, runs it through the given runner and
 * maps the printed status lines back to items. clean drives the flow: isAllowed, the mount table
 * and the service callbacks sort out refused items, script and prompt build the text for the rest,
 * and parse and outcome read the result. An item's position in the input list is the key
 * throughout: it is written into the script line, echoed in the status line and used to fill the
 * result slot. Nothing is kept between calls.
 */
#include "core/clean/AdminCleaner.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "core/support/ClampedSum.h"
#include "platform/MountTable.h"

namespace tessary::AdminCleaner {
namespace {

// Splits at `sep` without dropping empty pieces.
std::vector<std::string_view> splitKeepingEmpty(std::string_view s, char sep) {
    // The pieces are views into `s`, so the text behind it must outlive them. An empty input gives
    // one empty piece and "a//b" gives "a", "", "b"; isSanePath relies on those empty pieces to
    // notice doubled and trailing slashes.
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

// Runs of spaces count as one separator, because the empty pieces between them are dropped.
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
    // from_chars accepts a leading '-' but no '+', so the plus is stripped here. The second test
    // is needed because "+-5" would otherwise pass as -5.
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
        if (!piece.empty() && piece.front() == '-') return std::nullopt;
    }
    if (piece.empty()) return std::nullopt;
    Int value{};
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The end check refuses trailing text such as "12x"; a number too large for Int sets ec and is
    // refused as well.
    if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

// For "/a/b" this gives "/a", and for "/a" an empty view rather than "/". The result points into
// `path`, so it must not outlive that text.
std::string_view parentOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view lastComponent(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The guard of the folder actions: the entry must still be a real folder.
std::string folderLine(const std::string& q, const std::string& n, const std::string& command) {
    // Builds one if/elif/else line, so an item yields either "missing n", "changed n" or the
    // "done" line that run prints. present also accepts a dangling link, which therefore ends up
    // as changed, not missing. `command` is inserted as it stands: the caller must have quoted the
    // paths and patterns in it.
    return "if ! present " + q + "; then echo \"missing " + n + "\"; elif ! realdir " + q + "; then echo \"changed " +
           n + "\"; else run " + n + " " + q + " " + command + "; fi";
}

// Two patterns "*.a" and "*.b" become -name '*.a' -o -name '*.b'. The quotes keep the shell from
// expanding the wildcards, so that find matches them itself. Callers must put the result in
// parentheses: -o binds weaker than the implied "and", so without them -type f would apply to the
// first pattern alone and -delete to the last alone.
std::string nameExpression(std::span<const std::string_view> patterns) {
    std::string e;
    for (std::string_view pattern : patterns) {
        if (!e.empty()) e += " -o ";
        e += "-name " + quote(pattern);
    }
    return e;
}

// Gives the script line for one item. The number in it is w.index, the position in the cleaned
// list and not in the work list, since clean looks the status up by that position.
std::optional<std::string> actionLine(const WorkItem& w, const Roots& roots) {
    if (!w.item.adminCleanup) return std::nullopt;
    const std::string q = quote(w.item.url.path.string());
    const std::string n = std::to_string(w.index);
    switch (*w.item.adminCleanup) {
        // -mindepth 1 keeps the folder itself, and -maxdepth 1 hands its direct children to rm,
        // which does the recursion.
        case AdminCleanupAction::removeContents:
            // Nothing of another mounted file system is removed, whatever was
            // mounted after the check: find stays on the folder's own (-xdev),
            // rm refuses a child that is a mount point (--preserve-root=all)
            // and stays on each child's file system (--one-file-system).
            return folderLine(q, n,
                              "/usr/bin/find " + q +
                                  " -xdev -mindepth 1 -maxdepth 1 -exec /bin/rm -rf --one-file-system "
                                  "--preserve-root=all {} +");
        // Deletes regular files at any depth but leaves the folder tree, links and special files
        // in place.
        case AdminCleanupAction::removeFiles:
            return folderLine(q, n, "/usr/bin/find " + q + " -xdev -type f -delete");
        case AdminCleanupAction::removeLogFiles:
            return folderLine(
                q, n, "/usr/bin/find " + q + " -xdev -type f '(' " + nameExpression(logFilePatterns) + " ')' -delete");
        case AdminCleanupAction::removeItem:
            // The entry must not have become a real folder; a link is removed as the link.
            return "if ! present " + q + "; then echo \"missing " + n + "\"; elif realdir " + q +
                   "; then echo \"changed " + n + "\"; else run " + n + " " + q + " /bin/rm -f " + q + "; fi";
        // No presence or folder test here: the configured command does the erasing, and the path
        // merely tells run what to measure before and after. Quoting word by word keeps an
        // argument with spaces in one piece.
        case AdminCleanupAction::eraseUnifiedLog: {
            std::string line = "run " + n + " " + q;
            for (const std::string& word : roots.eraseUnifiedLogCommand) {
                line += ' ';
                line += quote(word);
            }
            return line;
        }
        case AdminCleanupAction::removePackageDownloads:
            return folderLine(q, n,
                              "/usr/bin/find " + q + " -xdev -maxdepth " + std::to_string(packageDownloadDepth) +
                                  " -type f -name " + quote(packageDownloadPattern) + " -delete");
        case AdminCleanupAction::removeRotatedLogs:
            return folderLine(
                q, n,
                "/usr/bin/find " + q + " -xdev -type f '(' " + nameExpression(rotatedLogPatterns) + " ')' -delete");
        case AdminCleanupAction::removeCoreDumps:
            return folderLine(
                q, n, "/usr/bin/find " + q + " -xdev -maxdepth 1 -type f -name " + quote(coreDumpPattern) + " -delete");
        // The option and its value are quoted together, so a path with spaces reaches the tool as
        // one argument.
        case AdminCleanupAction::vacuumJournal:
            return folderLine(q, n,
                              quote(roots.journalTool) + " " + quote("--directory=" + w.item.url.path.string()) + " " +
                                  quote("--vacuum-time=" + std::string(journalVacuumTime)));
    }
    return std::nullopt;
}

// True when a file system is mounted below `path`, or part of a folder is
// bound onto `path` itself. The script's -xdev and --one-file-system compare
// devices, and a bind mount of the same device has the same one.
bool hasMountInside(const std::filesystem::path& path, const std::vector<MountTable::Mount>& mounts) {
    // Both spellings are compared, since the path may lead through a link while the mount table
    // names the real location. If resolving fails, the lexical form alone is used. Trailing
    // slashes are cut below so that the length comparison holds; "/" itself is kept.
    std::vector<std::string> forms{path.lexically_normal().string()};
    std::error_code ec;
    const auto resolved = std::filesystem::weakly_canonical(path, ec);
    if (!ec) forms.push_back(resolved.string());
    for (std::string& form : forms) {
        while (form.size() > 1 && form.back() == '/') form.pop_back();
    }
    for (const MountTable::Mount& m : mounts) {
        for (const std::string& form : forms) {
            // The character after the prefix must be a slash: for "/var/cache/a" a mount at
            // "/var/cache/a/x" is below, one at "/var/cache/ab" is not. "/" needs its own case
            // because it already ends in the slash, so there any longer mount point counts.
            const bool below = form == "/" ? m.mountPoint.size() > 1
                                           : m.mountPoint.size() > form.size() && m.mountPoint.starts_with(form) &&
                                                 m.mountPoint[form.size()] == '/';
            // A mount exactly on the path counts only when its root is not "/", which means a
            // subfolder of a file system was bound there. A whole file system mounted on the path
            // itself passes.
            if (below || (m.mountPoint == form && m.root != "/")) return true;
        }
    }
    return false;
}

// (before - after) KiB in bytes; nothing when the size did not drop, and
// never past the largest value for sizes read from the script's output.
std::int64_t freedBytes(std::int64_t beforeKB, std::int64_t afterKB) {
    // Clamping negatives first also keeps the subtraction below from overflowing. With 120 before
    // and 8 after, 112 KiB give 114688 bytes.
    beforeKB = std::max<std::int64_t>(beforeKB, 0);
    afterKB = std::max<std::int64_t>(afterKB, 0);
    if (beforeKB <= afterKB) return 0;
    const std::int64_t kb = beforeKB - afterKB;
    // The limit is checked before multiplying, because signed overflow in kb * 1024 would be
    // undefined behaviour.
    constexpr std::int64_t kMaxKB = std::numeric_limits<std::int64_t>::max() / 1024;
    return kb > kMaxKB ? std::numeric_limits<std::int64_t>::max() : kb * 1024;
}

// Maps an action to the localization key of its wording in the prompt; prompt merges actions whose
// translated texts are equal.
std::string_view promptKey(AdminCleanupAction action) {
    switch (action) {
        case AdminCleanupAction::removeContents:
            return "item.section.systemCache";
        case AdminCleanupAction::removeFiles:
            return "item.name.adminSystemLogs";
        case AdminCleanupAction::removeLogFiles:
            return "item.name.adminServiceLogs";
        case AdminCleanupAction::removeItem:
            return "admin.prompt.launchItems";
        case AdminCleanupAction::eraseUnifiedLog:
            return "item.name.unifiedLog";
        case AdminCleanupAction::removePackageDownloads:
            return "rule.name.aptArchives";
        case AdminCleanupAction::removeRotatedLogs:
            return "rule.name.rotatedLogs";
        case AdminCleanupAction::vacuumJournal:
            return "rule.name.journal";
        case AdminCleanupAction::removeCoreDumps:
            return "rule.name.coreDumps";
    }
    return {};
}

}  // namespace

bool isSanePath(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    // The explicit length 3 is needed: without it the view would end at the NUL and that character
    // would not be searched for.
    if (path.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) return false;
    // The leading slash is cut off first, as it would give an empty first piece. For "/" the rest
    // is empty and splits into one empty piece, so the root is refused.
    auto pieces = splitKeepingEmpty(path.substr(1), '/');
    for (std::string_view piece : pieces) {
        if (piece.empty() || piece == "." || piece == "..") return false;
    }
    return true;
}

// Inside single quotes the shell treats nothing as special except the closing quote. A quote in
// the text therefore closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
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
    // Lines that do not fit are skipped rather than failing the whole parse, because the commands
    // share standard output with the status lines.
    for (std::string_view line : splitKeepingEmpty(output, '\n')) {
        auto words = splitWords(line);
        if (words.size() < 2) continue;
        auto index = parseInteger<std::int64_t>(words[1]);
        if (!index) continue;
        if (words[0] == "done") {
            // "done 3 0 120 8" reads as item 3, exit code 0, 120 KiB before and 8 after. A size
            // that could not be measured is printed as "-", which keeps the count at five and
            // parses to no value, while an unreadable exit code drops the line.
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

bool isAllowed(const ScanItem& item, const Roots& roots) {
    // The action is checked here, before the switch dereferences it.
    if (!item.extraURLs.empty() || !item.adminCleanup) return false;
    const std::string path = item.url.path.string();
    if (!isSanePath(path)) return false;
    const std::string_view parent = parentOf(path);
    const std::string_view name = lastComponent(path);
    switch (*item.adminCleanup) {
        // The parent must match exactly: with caches at "/var/cache", "/var/cache/foo" passes,
        // while "/var/cache" itself and "/var/cache/foo/bar" are refused.
        case AdminCleanupAction::removeContents:
            return parent == roots.caches;
        case AdminCleanupAction::removeFiles:
            return path == roots.logs;
        case AdminCleanupAction::removeLogFiles:
            return path == roots.varLog;
        case AdminCleanupAction::removeItem:
            return (parent == roots.launchAgents || parent == roots.launchDaemons) && name.ends_with(".plist");
        // Without the command test, run would be called with nothing to execute.
        case AdminCleanupAction::eraseUnifiedLog:
            return path == roots.unifiedLog && !roots.eraseUnifiedLogCommand.empty();
        case AdminCleanupAction::removePackageDownloads:
            return path == roots.packageDownloads;
        case AdminCleanupAction::removeRotatedLogs:
            return path == roots.rotatedLogs;
        case AdminCleanupAction::vacuumJournal:
            return path == roots.journal && !roots.journalTool.empty();
        case AdminCleanupAction::removeCoreDumps:
            return path == roots.coreDumps;
    }
    return false;
}

std::string script(std::span<const WorkItem> work, const Roots& roots) {
    std::string out;
    // The prelude must come first: it defines kb, which run calls, and the present and realdir
    // tests used by the item lines.
    for (std::string_view line : scriptPrelude) {
        out += line;
        out += '\n';
    }
    // run takes the index, the path and then the command; shift 2 leaves just the command in "$@".
    // rc is saved at once, because the second kb call would overwrite $?. An empty measurement is
    // printed as "-", so the line keeps its five words.
    out +=
        "run() { i=$1; p=$2; shift 2; b=$(kb \"$p\"); \"$@\"; rc=$?; a=$(kb \"$p\"); echo \"done $i $rc ${b:--} "
        "${a:--}\"; }\n";
    for (const WorkItem& w : work) {
        if (auto line = actionLine(w, roots)) {
            out += *line;
            out += '\n';
        }
    }
    // Gives the script a clean end whatever the single commands returned. The runners hand back
    // the output only for exit code 0, and a failed item is reported through its own status line
    // instead.
    out += "exit 0";
    return out;
}

DiskCleanOutcome outcome(const ScanItem& item, const std::optional<Status>& status) {
    using Reason = CleanFailure::Reason;
    // No status line means the script's result for this item is unknown, so it is not counted as
    // removed.
    if (!status) return DiskCleanOutcome::failed(CleanFailure::make(item, Reason::other));
    if (status->kind == Status::Kind::missing)
        return DiskCleanOutcome::failed(CleanFailure::make(item, Reason::missing));
    if (status->kind == Status::Kind::changed)
        return DiskCleanOutcome::failed(CleanFailure::make(item, Reason::changed));
    std::int64_t freed = 0;
    // Both sizes are needed for a measured difference. After a removed launch file there is
    // nothing left to measure, so the second size is missing and a successful run falls back to
    // the scanned size; a failed one claims 0 bytes.
    if (status->beforeKB && status->afterKB) {
        freed = freedBytes(*status->beforeKB, *status->afterKB);
    } else {
        freed = status->exitCode == 0 ? std::max<std::int64_t>(item.size, 0) : 0;
    }
    CleanRecordItem record{
        .name = item.name,
        .path = item.url.path.string(),
        .size = freed,
        .method = "delete",
        .fileCount = item.fileCount,
    };
    if (status->exitCode == 0) return DiskCleanOutcome::removed(std::move(record));
    // A command that failed left something behind, whatever it freed: the
    // item is a failure, and what did go is recorded beside it.
    DiskCleanOutcome failed = DiskCleanOutcome::failed(CleanFailure::make(item, Reason::permission));
    // With exit code 1 and sizes 120 and 8, the item is still a failure but carries a record of
    // 114688 bytes. If nothing measurable went, no record is attached.
    if (freed > 0) {
        record.fileCount = 0;  // how many files went is not known
        failed.record = std::move(record);
    }
    return failed;
}

std::string prompt(std::span<const ScanItem> items) {
    std::vector<std::string> kinds;
    std::int64_t total = 0;
    for (const ScanItem& item : items) {
        // The size is added before the action test, so an item without an action still counts in
        // the total though it adds no kind.
        total = clampedSum(total, item.size);
        if (!item.adminCleanup) continue;
        std::string text = L(promptKey(*item.adminCleanup));
        // Kinds are compared by their translated text and kept in order of first appearance, so
        // ten launch items are named once.
        if (std::find(kinds.begin(), kinds.end(), text) == kinds.end()) kinds.push_back(std::move(text));
    }
    std::string joined;
    const std::string separator = L("common.listSeparator");
    for (const std::string& k : kinds) {
        if (!joined.empty()) joined += separator;
        joined += k;
    }
    return L("admin.prompt", joined, formatBytes(total));
}

std::vector<DiskCleanOutcome> clean(std::span<const ScanItem> items, const Roots& roots,
                                    const AdminScriptRunner& runner, const CleanServices& services) {
    using Reason = CleanFailure::Reason;
    // One slot per input item, filled either by a refusal in the first loop or from the script's
    // result, which keeps the output in input order.
    std::vector<std::optional<DiskCleanOutcome>> slots(items.size());
    std::vector<WorkItem> work;
    // The mount table is read once and used for the whole list; mounts made later are left to the
    // options in the script's own commands.
    const auto mounts = items.empty() ? std::vector<MountTable::Mount>{} : MountTable::current();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ScanItem& item = items[i];
        // The tests run in this order and the first that refuses sets the reason, so a path
        // outside its allowed location is reported as protected even if it is also busy.
        if (!isAllowed(item, roots)) {
            slots[i] = DiskCleanOutcome::failed(CleanFailure::make(item, Reason::protected_));
        } else if (hasMountInside(item.url.path, mounts)) {
            slots[i] = DiskCleanOutcome::failed(CleanFailure::make(item, Reason::busy));
        } else if (item.runningGuard && (!services.guardActive || services.guardActive(*item.runningGuard))) {
            // An item with a guard is also refused when no guardActive callback was supplied,
            // since it cannot be shown that the program is not running.
            slots[i] = DiskCleanOutcome::failed(CleanFailure::make(item, Reason::busy));
        } else if (item.launchItemCheck == true &&
                   !(services.launchItemBroken && services.launchItemBroken(item.url.path.string()))) {
            // A missing launchItemBroken callback refuses too: removal needs a positive answer
            // that the item is still broken.
            slots[i] = DiskCleanOutcome::failed(CleanFailure::make(item, Reason::changed));
        } else {
            // Stores the position in `items`: if items 0 and 2 of three are accepted, the script
            // reports 0 and 2, not 0 and 1.
            work.push_back(WorkItem{i, item});
        }
    }
    if (!work.empty()) {
        std::vector<ScanItem> workItems;
        // The prompt is built from the accepted items alone, so its kinds and total leave out what
        // was refused above.
        for (const WorkItem& w : work) workItems.push_back(w.item);
        const AdminRunResult result = runner.run(script(work, roots), prompt(workItems));
        std::map<std::int64_t, Status> statuses;
        // Status lines are read only when the script ran to its end; for the other two results,
        // the whole work list gets the same reason below.
        if (result.kind == AdminRunResult::Kind::output) statuses = parse(result.text);
        for (const WorkItem& w : work) {
            switch (result.kind) {
                case AdminRunResult::Kind::failed:
                    slots[w.index] = DiskCleanOutcome::failed(CleanFailure::make(w.item, Reason::other));
                    break;
                case AdminRunResult::Kind::notAuthorized:
                    slots[w.index] = DiskCleanOutcome::failed(CleanFailure::make(w.item, Reason::notAuthorized));
                    break;
                case AdminRunResult::Kind::output: {
                    // Looking up by the work item's own index means that a printed number
                    // belonging to no work item has no effect.
                    auto it = statuses.find(static_cast<std::int64_t>(w.index));
                    slots[w.index] =
                        outcome(w.item, it == statuses.end() ? std::nullopt : std::optional<Status>(it->second));
                    break;
                }
            }
        }
    }
    std::vector<DiskCleanOutcome> out;
    out.reserve(items.size());
    for (auto& slot : slots) out.push_back(slot ? std::move(*slot) : DiskCleanOutcome{});
    return out;
}

}  // namespace tessary::AdminCleaner

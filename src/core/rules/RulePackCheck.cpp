/*
 * Checks a decoded rule pack and returns its problems as lines of text, each opening with a place
 * in the pack such as "groups.KIND.ID". One pass walks the exclusions, groups, chat apps and
 * uninstall rules and collects faults as it goes instead of stopping at the first. The other runs
 * the pack's regular expressions on probe texts under a time limit to find those that backtrack
 * too long. A pattern that does not compile shows up only in the first pass, so a full check needs
 * both.
 */
#include "core/rules/RulePackCheck.h"

#include <cerrno>
#include <set>

#include "platform/Regex.h"

namespace tessary::RulePackCheck {
namespace {

void checkNeverTouch(const std::vector<std::string>& globs, const std::string& where, std::vector<std::string>& out) {
    for (const auto& g : globs) {
        if (g.starts_with("~"))
            out.push_back(where + ": never-touch glob \"" + g + "\" starts with \"~\" and protects nothing");
        if (g.empty()) out.push_back(where + ": empty never-touch glob");
    }
}

// Whether the pattern gives up on one of the probe texts: a run of one
// character (each ASCII letter or digit of the pattern, and a few common
// name characters) ending in a character that nothing expects. Nested
// quantifiers over such runs fail only after trying every way to split them.
bool isSlow(const std::string& pattern) {
    Regex::Options options;
    // The limit turns runaway backtracking into an ETIMEDOUT error that the loop below can test
    // for; without it the check itself could hang on the pattern it looks for.
    options.timeLimit = 200;
    auto re = Regex::compile(pattern, options);
    // A pattern that does not compile has no running time to measure; faults() reports it.
    if (!re) return false;
    std::set<char> runs{'a', '0', ' ', '.', '-', '_', '/'};
    for (const char c : pattern) {
        // A pattern like "(b+)+$" only gets into trouble on a run of "b", which the fixed set
        // lacks. Letters of escapes, such as the "d" of "\d", come in as well and cost only extra
        // probes.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) runs.insert(c);
    }
    for (const char c : runs) {
        for (const char end : {'!', '\x01'}) {
            // For "(a+)+$" the text is 48 times "a" and then "!": the end anchor cannot match, and
            // the run can be split into groups in 2^47 ways. The first timeout returns, so at most
            // one probe uses up the limit.
            auto found = re->search(std::string(48, c) + end);
            if (!found && found.error().code == ETIMEDOUT) return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> slowPatterns(const RulePack& pack) {
    std::vector<std::string> out;
    const std::string warning = ": pattern backtracks without end on some names and would fail its rule";
    for (const auto& e : pack.excludes) {
        if (e.relation == RuleExclude::Relation::regex && isSlow(e.value)) out.push_back("excludes." + e.id + warning);
    }
    for (const auto& group : pack.groups) {
        for (const auto& entry : group.entries) {
            if (auto pattern = entry.filenamePattern(); pattern && isSlow(*pattern)) {
                out.push_back("groups." + group.kind + "." + entry.id + warning);
            }
        }
    }
    return out;
}

std::vector<std::string> faults(const RulePack& pack) {
    std::vector<std::string> out;
    std::set<std::string> excludeIDs;
    for (const auto& e : pack.excludes) {
        // The first definition passes and each repeat is reported: an id defined three times gives
        // two lines.
        if (!excludeIDs.insert(e.id).second) out.push_back("excludes." + e.id + ": defined more than once");
        if (e.relation == RuleExclude::Relation::regex && !Regex::compile(e.value))
            out.push_back("excludes." + e.id + ": regular expression does not compile");
    }
    std::set<std::string> entryIDs;
    for (const auto& group : pack.groups) {
        const bool knownKind = Json::enumFromText<GroupKind>(group.kind).has_value();
        if (!knownKind) out.push_back("groups." + group.kind + ": names no finding kind");
        for (const auto& entry : group.entries) {
            const std::string where = "groups." + group.kind + "." + entry.id;
            // One set serves all groups, so an id must be unique across the whole pack, not just
            // within its group.
            if (!entryIDs.insert(entry.id).second) out.push_back(where + ": entry id used more than once");
            for (const auto& id : entry.excludes.value_or(std::vector<std::string>{})) {
                // The loop over the exclusions has finished by now, so their order in the pack
                // does not matter here.
                if (!excludeIDs.contains(id)) out.push_back(where + ": exclusion \"" + id + "\" is not defined");
            }
            // With level -1, a missing pattern gives this line only, while one that does not
            // compile gives this line and the next.
            if (entry.level == -1 && !entry.filenameRegex())
                out.push_back(where + ": level -1 needs a filename pattern that compiles");
            if (entry.filename && !entry.filenameRegex()) out.push_back(where + ": filename pattern does not compile");
            if (!entry.knowsOnly()) out.push_back(where + ": \"only\" names no kind of file the scan knows");
            // An absent value counts as 1 and passes; an explicit 0 is reported.
            if (entry.maxDepth.value_or(1) < 1) out.push_back(where + ": maxDepth below 1 looks at nothing");
            if (entry.olderThanHours.value_or(0) < 0) out.push_back(where + ": negative age");
            if ((entry.maxDepth || entry.olderThanHours || entry.only) && entry.level != -1)
                out.push_back(where + ": maxDepth, olderThanHours and only apply to level -1");
            if (entry.minKB.value_or(0) < 0 || entry.minSizeMB.value_or(0) < 0)
                out.push_back(where + ": negative size floor");
            if (entry.needsFDA() && !entry.nameKey)
                out.push_back(where + ": needs Full Disk Access but has no nameKey to name it");
            if ((group.kind == "appData" || entry.id == "user-logs") && !entry.nameKey)
                out.push_back(where + ": needs a nameKey");
            if (entry.adminCleanup) {
                if (group.kind != "systemCache" || entry.isGeneric())
                    out.push_back(where + ": an administrator entry must be a specific system cache entry");
                if (!entry.path.starts_with("/") || !entry.nameKey)
                    out.push_back(where + ": an administrator entry needs an absolute path and a nameKey");
            }
        }
    }
    for (const auto& app : pack.chatApps()) {
        const std::string where = "imApps." + app.app;
        checkNeverTouch(app.neverTouch, where, out);
        for (const auto& m : app.mediaPaths.value_or(std::vector<IMMediaRule>{})) {
            if (m.olderThanDays.value_or(0) < 0) out.push_back(where + ": negative media age");
        }
    }
    for (const auto& rule : pack.specialRules()) {
        // Rules made from reviewPaths carry no neverTouch list, so only explicit paths can add a
        // line here.
        for (const auto& p : rule.pathRules()) {
            checkNeverTouch(p.neverTouch.value_or(std::vector<std::string>{}), "specialUninstallRules." + rule.id, out);
        }
    }
    return out;
}

}  // namespace tessary::RulePackCheck

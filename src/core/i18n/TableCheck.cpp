/*
 * Compares the tables of the supported languages with the English one and returns the differences
 * as a list of faults. run() first passes on the loader's issues, then splits the English keys
 * into plain keys and plural families, and checks each supported language against both sets.
 * Templates are compared by signature, the map from argument slot to kind, so word order and
 * number formatting may differ between languages.
 */
#include "core/i18n/TableCheck.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/i18n/LocalizationManager.h"
#include "core/i18n/PluralRules.h"
#include "core/i18n/TemplateFormatter.h"

namespace tessary::TableCheck {
namespace {

using Kind = TemplateFormatter::Kind;

// slot -> kind; a slot used with two kinds is a fault of its own.
std::optional<std::map<int, Kind>> signature(const std::string& text) {
    // Ordered by slot, so the order in the text does not matter: "%d in %@" and "%2$@: %1$d" both
    // give slot 0 integer and slot 1 text.
    std::map<int, Kind> out;
    for (const auto& p : TemplateFormatter::placeholders(text)) {
        auto [it, added] = out.emplace(p.slot, p.kind);
        // Using a slot twice is fine as long as the kind agrees, as in "%1$d of %1$d".
        if (!added && it->second != p.kind) return std::nullopt;
    }
    return out;
}

// Slots are printed from 1, as templates write them: slot 0 integer and slot 1 text become "1:d,
// 2:@".
std::string describe(const std::map<int, Kind>& sig) {
    std::string out;
    for (const auto& [slot, kind] : sig) {
        if (!out.empty()) out += ", ";
        out += std::to_string(slot + 1) + ":" + (kind == Kind::text ? "@" : kind == Kind::integer ? "d" : "f");
    }
    return out.empty() ? "none" : out;
}

struct Family {
    std::string base;
    std::string_view category;
};

Family familyOf(const std::string& key) {
    std::string_view c = PluralRules::suffixCategory(key);
    if (c.empty()) return {key, {}};
    // The extra 1 drops the dot: "item.count.one" has 14 characters, and 14 - 3 - 1 leaves
    // "item.count".
    return {key.substr(0, key.size() - c.size() - 1), c};
}

// Every plain English key must be in `table` with the same placeholders.
void checkPlainKeys(const std::string& code, const StringTable& en, const StringTable& table,
                    const std::set<std::string>& plainKeys, std::vector<Fault>& faults) {
    for (const auto& key : plainKeys) {
        auto it = table.find(key);
        // An empty text counts as missing, just as StringTables::text treats it.
        if (it == table.end() || it->second.empty()) {
            faults.push_back({code, key, "missing"});
            continue;
        }
        // at() cannot throw here, since run() takes the plain keys from this same English table.
        auto want = signature(en.at(key));
        auto have = signature(it->second);
        if (!have) {
            faults.push_back({code, key, "one argument is used as two different kinds"});
        } else if (want && *want != *have) {
            faults.push_back(
                {code, key, "placeholders " + describe(*have) + " differ from English " + describe(*want)});
        }
    }
}

// Every plural family (base -> the English ".other" text) must have exactly
// the forms the language uses, each with the English placeholders.
void checkPluralFamilies(const std::string& code, const StringTable& table,
                         const std::map<std::string, std::string>& families, std::vector<Fault>& faults) {
    const auto categories = PluralRules::categories(code);
    for (const auto& [base, englishOther] : families) {
        std::set<std::string_view> needed(categories.begin(), categories.end());
        // Makes the ".other" form required even if the language's rules do not list it.
        needed.insert("other");
        auto want = signature(englishOther);
        for (std::string_view c : {"one", "few", "many", "other"}) {
            const std::string key = base + "." + std::string(c);
            auto it = table.find(key);
            const bool present = it != table.end() && !it->second.empty();
            if (!present) {
                if (needed.contains(c)) faults.push_back({code, key, "missing plural form"});
                continue;
            }
            if (!needed.contains(c)) {
                faults.push_back({code, key, "plural form that this language never uses"});
                continue;
            }
            auto have = signature(it->second);
            if (!have) {
                faults.push_back({code, key, "one argument is used as two different kinds"});
                continue;
            }
            // A form may spell the count out ("one file") and leave the
            // count argument unused, but what it uses must agree.
            auto expected = want.value_or(std::map<int, Kind>{});
            // Example: English "%d files in %@" expects slots 0 and 1. The form "one file in %2$@"
            // uses slot 1 alone, so slot 0 is dropped and the two agree.
            if (!have->contains(0)) expected.erase(0);
            // Catches a form that drops the count but forgets the position: in "one file in %@"
            // the text would take slot 0, the count. The contains test must come first, because []
            // would add a missing slot 0 to the map compared below.
            if (have->contains(0) && (*have)[0] != Kind::text) {
                faults.push_back({code, key, "the count is a text argument (%@)"});
            } else if (*have != expected) {
                faults.push_back({code, key,
                                  "placeholders " + describe(*have) + " differ from English " +
                                      describe(want.value_or(std::map<int, Kind>{}))});
            }
        }
    }
}

}  // namespace

std::vector<Fault> run(const StringTables& tables) {
    std::vector<Fault> faults;
    for (const auto& issue : tables.issues()) {
        faults.push_back({issue.language, "", issue.file.filename().string() + ": " + issue.message});
    }
    const StringTable* en = tables.table("en");
    if (en == nullptr) {
        faults.push_back({"en", "", "the English table is missing"});
        return faults;
    }
    // Plural families of English: base -> the English ".other" text. A key
    // such as "item.section.other" is an ordinary key; a family is a base
    // whose English ".one" and ".other" forms both exist, since English
    // always distinguishes the two.
    std::map<std::string, std::string> families;
    for (const auto& [key, text] : *en) {
        auto fam = familyOf(key);
        if (fam.category == "other" && en->contains(fam.base + ".one")) families[fam.base] = text;
    }
    // Needs the finished family map, hence a second loop: in key order "a.one" comes before
    // "a.other", the key that registers the family.
    std::set<std::string> plainKeys;
    for (const auto& [key, text] : *en) {
        auto fam = familyOf(key);
        if (fam.category.empty() || !families.contains(fam.base)) plainKeys.insert(key);
        if (text.empty()) faults.push_back({"en", key, "empty text"});
    }
    for (const auto& lang : LocalizationManager::supported()) {
        const std::string code(lang.code);
        const StringTable* table = tables.table(code);
        if (table == nullptr) {
            faults.push_back({code, "", "the table is missing"});
            continue;
        }
        checkPlainKeys(code, *en, *table, plainKeys, faults);
        checkPluralFamilies(code, *table, families, faults);
        for (const auto& [key, text] : *table) {
            auto fam = familyOf(key);
            // A superfluous "one", "few" or "many" form counts as known here; if it has a text,
            // checkPluralFamilies has already reported it.
            const bool known = plainKeys.contains(key) || (!fam.category.empty() && families.contains(fam.base));
            if (!known) faults.push_back({code, key, "not in the English table"});
        }
    }
    return faults;
}

}  // namespace tessary::TableCheck

/*
 * Takes a finished text written in one language, works out which string-table entry produced it
 * and writes it again in another language. A text is looked up among the source's plain entries
 * first, then matched against its templates, whose captured arguments are converted in turn and
 * put into the target's template. Compiled matchers are cached per template text; catalogs and
 * results are cached per set of tables and dropped when another set is used. Text that cannot be
 * traced or has no translation comes back unchanged.
 */
#include "core/i18n/ScanTextRelocalizer.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <unicode/numfmt.h>

#include "core/i18n/Locales.h"
#include "core/i18n/LocalizationManager.h"
#include "core/i18n/PluralRules.h"
#include "core/i18n/TemplateFormatter.h"
#include "platform/Regex.h"

namespace tessary::ScanTextRelocalizer {
namespace {

struct Placeholder {
    size_t begin = 0;
    size_t end = 0;
    // Zero-based argument index: "%2$@" has slot 1.
    int slot = 0;
    char letter = '@';
};

// The "%@" / "%d" placeholders of a template, with "%%" read as an escaped
// percent sign (so "%%d" is literal text, as printf reads it), and the
// literal text between them with "%%" already unescaped.
struct Shape {
    std::vector<Placeholder> placeholders;
    std::vector<std::string> literals;  // placeholders.size() + 1 pieces
};

// Scans once from left to right. In "%1$@: 5%%" it finds one placeholder with slot 0 between the
// literals "" and ": 5%".
Shape shapeOf(std::string_view t) {
    Shape shape;
    std::string literal;
    int sequential = 0;
    size_t i = 0;
    while (i < t.size()) {
        if (t[i] != '%') {
            literal.push_back(t[i++]);
            continue;
        }
        if (i + 1 < t.size() && t[i + 1] == '%') {
            literal.push_back('%');
            i += 2;
            continue;
        }
        size_t j = i + 1;
        int position = 0;
        size_t digits = j;
        while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
        if (digits > j && digits < t.size() && t[digits] == '$') {
            std::from_chars(t.data() + j, t.data() + digits, position);
            j = digits + 1;
        }
        // Either a position was read or the letter follows the percent sign directly, so "%0$@"
        // and "%5d" are literal text.
        if (j < t.size() && (t[j] == '@' || t[j] == 'd') && (position > 0 || j == i + 1)) {
            Placeholder p;
            p.begin = i;
            p.end = j + 1;
            // Unnumbered placeholders take slots in order of appearance: "%@ %@" uses 0 and 1.
            p.slot = position > 0 ? position - 1 : sequential++;
            p.letter = t[j];
            shape.placeholders.push_back(p);
            shape.literals.push_back(std::move(literal));
            literal.clear();
            i = j + 1;
            continue;
        }
        literal.push_back(t[i++]);
    }
    shape.literals.push_back(std::move(literal));
    return shape;
}

// A template's compiled matcher; built once per template text and shared.
struct Matcher {
    std::vector<Placeholder> placeholders;
    std::optional<Regex> regex;
    int slots = 0;
};

std::shared_ptr<const Matcher> matcherFor(std::string_view tmpl) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const Matcher>> cache;
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(std::string(tmpl)); it != cache.end()) return it->second;
    }
    auto m = std::make_shared<Matcher>();
    Shape shape = shapeOf(tmpl);
    m->placeholders = shape.placeholders;
    if (!shape.placeholders.empty()) {
        std::string pattern = "^";
        for (size_t i = 0; i < shape.placeholders.size(); ++i) {
            pattern += Regex::escape(shape.literals[i]);
            // Each capture is at least one character, newlines included, and as short as the rest
            // allows: "%@ of %@" splits "3 of 5 of 9" into "3" and "5 of 9".
            pattern += "([\\s\\S]+?)";
            m->slots = std::max(m->slots, shape.placeholders[i].slot + 1);
        }
        pattern += Regex::escape(shape.literals.back());
        pattern += "$";
        if (auto compiled = Regex::compile(pattern)) m->regex = std::move(*compiled);
    }
    std::lock_guard lock(mutex);
    return cache.emplace(std::string(tmpl), std::move(m)).first->second;
}

bool hasPlaceholder(std::string_view text) { return !shapeOf(text).placeholders.empty(); }

size_t codePoints(std::string_view s) {
    size_t n = 0;
    // UTF-8 continuation bytes have 10 as their top bits and are skipped, so "é" counts as one.
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The working sets of one source language and prefix list, built once per
// loaded tables.
struct Catalog {
    std::unordered_map<std::string, std::string> plain;          // text -> key
    std::vector<std::pair<std::string, std::string>> templates;  // (key, template), longest first
};

std::string join(std::span<const std::string> prefixes) {
    std::string out;
    for (size_t i = 0; i < prefixes.size(); ++i) {
        if (i > 0) out += '|';
        out += prefixes[i];
    }
    return out;
}

Catalog buildCatalog(const StringTable& source, std::span<const std::string> prefixes) {
    Catalog c;
    std::vector<std::string_view> keys;
    std::unordered_map<std::string_view, bool> seen;
    for (const auto& prefix : prefixes) {
        for (auto it = source.lower_bound(prefix); it != source.end() && it->first.starts_with(prefix); ++it) {
            if (seen.emplace(it->first, true).second) keys.push_back(it->first);
        }
    }
    for (std::string_view key : keys) {
        const std::string& text = source.find(key)->second;
        if (text.find('%') == std::string::npos) {
            // When two keys share a text, emplace() keeps the first, so the order of the prefixes
            // matters.
            c.plain.emplace(text, std::string(key));
        } else if (hasPlaceholder(text)) {
            c.templates.emplace_back(std::string(key), text);
        }
    }
    // Longer templates come first, because one as loose as "%@" would match their texts too and
    // hide them. Equal lengths keep the order in which the keys were gathered.
    std::stable_sort(c.templates.begin(), c.templates.end(),
                     [](const auto& a, const auto& b) { return codePoints(a.second) > codePoints(b.second); });
    return c;
}

struct State {
    std::mutex mutex;
    // The tables the memo and catalogs belong to (held, so that a later set
    // can never reuse its address).
    std::shared_ptr<const StringTables> tables;
    std::map<std::string, std::shared_ptr<const Catalog>, std::less<>> catalogs;
    std::unordered_map<std::string, std::string> memo;
};

State& state() {
    static State s;
    return s;
}

// Drops the memo and catalogs when another set of tables was installed.
void adopt(State& s, const std::shared_ptr<const StringTables>& tables) {
    // The caller holds s.mutex. Comparing pointers is enough because a set does not change after
    // loading.
    if (s.tables == tables) return;
    s.tables = tables;
    s.catalogs.clear();
    s.memo.clear();
}

const std::string* entry(const StringTable& table, const std::string& key) {
    auto it = table.find(key);
    // An empty translation counts as missing, so the next candidate or the source text is used.
    return it == table.end() || it->second.empty() ? nullptr : &it->second;
}

// Reads a count whatever its grouping: "1,234" and "1.234" both give 1234. No digits, or too many
// for 64 bits, give 0.
std::int64_t digitsOf(std::string_view s) {
    std::string digits;
    for (char c : s) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    std::int64_t n = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return res.ec == std::errc() ? n : 0;
}

// Holds references and views into the caller's catalog, table and codes, so it must not outlive
// them.
struct Conversion {
    const Catalog& catalog;
    const StringTable& target;
    std::string_view from;
    std::string_view to;

    std::string convert(const std::string& text, int depth) const {
        // A template such as "%@" captures its whole input and would recurse without end. The text
        // itself is depth 0, and whatever reaches depth 3 stays as it is.
        if (depth == 3) return text;
        if (auto it = catalog.plain.find(text); it != catalog.plain.end()) {
            if (const std::string* t = entry(target, it->second)) return *t;
        }
        for (const auto& [key, tmpl] : catalog.templates) {
            auto captured = formatMatch(text, tmpl);
            if (!captured) continue;
            std::vector<FormatArg> args;
            args.reserve(captured->size());
            for (const auto& a : *captured) {
                if (a.specifier == "d") {
                    // A number is read back by the source language's grouping, so it enters the
                    // target template as an integer and not as source-language text.
                    args.emplace_back(localizedInteger(a.value, from).value_or(0));
                } else {
                    args.emplace_back(convert(a.value, depth + 1));
                }
            }
            std::string_view suffix = PluralRules::suffixCategory(key);
            const std::string base = suffix.empty() ? key : key.substr(0, key.size() - suffix.size() - 1);
            const std::string* targetTemplate = nullptr;
            // When the target has a ".one" entry for the family, its own plural rule picks the
            // form, whichever form the source used: English "x.other" with 2 becomes "x.few" in
            // Russian, and with 5 "x.many".
            if (entry(target, base + ".one") != nullptr) {
                // LPFormat() puts the count first, so the first argument's source text supplies
                // it.
                const std::int64_t count = captured->empty() ? 0 : digitsOf((*captured)[0].value);
                const std::string category(PluralRules::category(to, count));
                for (const std::string& k : {base + "." + category, base + ".other", base}) {
                    if ((targetTemplate = entry(target, k)) != nullptr) break;
                }
            } else {
                targetTemplate = entry(target, key);
            }
            // The first template that matches decides; later ones are not tried after it.
            if (targetTemplate == nullptr) return text;
            return TemplateFormatter::format(*targetTemplate, args, to);
        }
        return text;
    }
};

}  // namespace

const StringTable* scanTranslations(std::string_view code) { return LocalizationManager::tables()->table(code); }

std::optional<std::vector<FormatArgument>> formatMatch(std::string_view text, std::string_view tmpl) {
    const auto m = matcherFor(tmpl);
    if (m->placeholders.empty() || !m->regex) return std::nullopt;
    auto groups = m->regex->firstMatch(text);
    if (!groups || groups->size() < m->placeholders.size() + 1) return std::nullopt;
    // Arguments are ordered by slot, not by place in the text: "%2$@ %1$@" on "a b" gives "b",
    // "a". A slot the template skips stays empty.
    std::vector<FormatArgument> out(static_cast<size_t>(m->slots));
    for (size_t i = 0; i < m->placeholders.size(); ++i) {
        auto& slot = out[static_cast<size_t>(m->placeholders[i].slot)];
        slot.value = (*groups)[i + 1];
        slot.specifier = std::string(1, m->placeholders[i].letter);
    }
    return out;
}

std::optional<std::int64_t> localizedInteger(std::string_view text, std::string_view languageCode) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(Locales::forCode(languageCode), status));
    if (U_SUCCESS(status) && f) {
        const icu::UnicodeString u = Locales::unicode(text);
        icu::Formattable result;
        icu::ParsePosition pos(0);
        f->parse(u, result, pos);
        // ICU stops at the first character it cannot use, so the parse counts just when it reached
        // the end; "12 MB" is refused here and by the fallback below.
        if (pos.getIndex() == u.length() && u.length() > 0 && pos.getErrorIndex() < 0) {
            UErrorCode s2 = U_ZERO_ERROR;
            const double d = result.getDouble(s2);
            // The bounds lie just inside the 64-bit range, where the cast is defined; a fraction
            // is cut off, and NaN fails both comparisons.
            if (U_SUCCESS(s2) && d > -9.2e18 && d < 9.2e18) return static_cast<std::int64_t>(d);
        }
    }
    std::string_view s = text;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t n = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), n);
    if (res.ec == std::errc() && res.ptr == s.data() + s.size() && !s.empty()) return n;
    return std::nullopt;
}

std::optional<std::vector<std::string>> localizedArguments(std::string_view text, std::string_view languageCode,
                                                           std::string_view key) {
    const StringTable* table = scanTranslations(languageCode);
    if (table == nullptr) return std::nullopt;
    auto it = table->find(key);
    if (it == table->end()) return std::nullopt;
    auto args = formatMatch(text, it->second);
    if (!args) return std::nullopt;
    std::vector<std::string> out;
    for (auto& a : *args) out.push_back(std::move(a.value));
    return out;
}

// Takes the state's lock in short steps and builds and converts outside it, so threads may do the
// same work twice but do not wait for it.
std::string relocalizeScanText(std::string_view text, std::string_view from, std::string_view to,
                               std::span<const std::string> keyPrefixes) {
    if (from == to) return std::string(text);
    const auto tables = LocalizationManager::tables();
    const StringTable* source = tables->table(from);
    const StringTable* target = tables->table(to);
    if (source == nullptr || target == nullptr) return std::string(text);

    const std::string prefixes = join(keyPrefixes);
    std::string cacheKey;
    // The separator keeps neighbouring parts from running together into the key of another call.
    cacheKey.append(from).append(1, '\x1F').append(to).append(1, '\x1F').append(prefixes).append(1, '\x1F');
    cacheKey.append(text);
    std::string catalogKey = std::string(from) + '\x1F' + prefixes;

    std::shared_ptr<const Catalog> catalog;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        adopt(s, tables);
        if (auto it = s.memo.find(cacheKey); it != s.memo.end()) return it->second;
        if (auto it = s.catalogs.find(catalogKey); it != s.catalogs.end()) catalog = it->second;
    }
    if (!catalog) {
        auto built = std::make_shared<const Catalog>(buildCatalog(*source, keyPrefixes));
        State& s = state();
        std::lock_guard lock(s.mutex);
        // Another thread may have adopted a different set while the lock was free, so adoption is
        // repeated before storing; entries thus stay beside the tables they came from.
        adopt(s, tables);
        catalog = s.catalogs.emplace(catalogKey, std::move(built)).first->second;
    }
    const std::string result = Conversion{*catalog, *target, from, to}.convert(std::string(text), 0);
    State& s = state();
    std::lock_guard lock(s.mutex);
    adopt(s, tables);
    s.memo.insert_or_assign(std::move(cacheKey), result);
    return result;
}

size_t cacheSize() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Adopting first makes the count 0 after new tables are installed. tables() takes
    // LocalizationManager's lock while this one is held, so code holding that lock must not call
    // in here.
    adopt(s, LocalizationManager::tables());
    return s.memo.size();
}

}  // namespace tessary::ScanTextRelocalizer

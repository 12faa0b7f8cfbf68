/*
 * Prints a localized text, or the result of checking the string tables, as one JSON object on
 * standard output. The registered handler sorts out the options first, then either hands the
 * resource folder to the check or sets up the localization manager and looks the key up. The
 * manager's resources and current language are shared state that the lookups depend on, so both
 * are set before any text is asked for.
 */
#include <charconv>
#include <iostream>

#include "Command.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "core/i18n/TableCheck.h"
#include "nlohmann/json.hpp"

namespace tessary::cli {
namespace {

int check(const std::filesystem::path& resources) {
    const auto tables = StringTables::load(resources);
    const auto faults = TableCheck::run(tables);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& f : faults) list.push_back({{"language", f.language}, {"key", f.key}, {"message", f.message}});
    // Stays 0 when there is no English table, so the report can still be printed.
    size_t keys = 0;
    if (const auto* en = tables.table("en")) keys = en->size();
    std::cout << nlohmann::json{{"ok", faults.empty()},
                                {"languages", tables.languages()},
                                {"keys", keys},
                                {"faults", list}}
                     .dump()
              << "\n";
    // The JSON is already out by now, so a caller gets the full fault list even when the command
    // fails.
    if (faults.empty()) return 0;
    return fail(std::to_string(faults.size()) + " fault(s) in the string tables");
}

const Registrar kL10n{
    Command{"l10n",
            "l10n KEY [ARG...] [--lang CODE] [--count N] | l10n --check",
            "Prints the text of a key (a plural family with --count) in a language, or checks the string tables.",
            {"--check"},
            [](const Args& args) {
                if (auto bad = args.unknown({"--check", "--lang", "--count"}); !bad.empty()) {
                    return fail("unknown option " + bad.front());
                }
                const Environment env = args.environment();
                if (args.has("--check")) return check(env.resources);
                // Guards the front() and begin() + 1 below, which need at least one word.
                if (args.positional().empty()) return fail("l10n needs a KEY or --check");
                LocalizationManager::useResources(env.resources);
                const std::string lang = args.value("--lang").value_or("en");
                if (!StringTables::isLanguageCode(lang)) return fail("not a language code: " + lang);
                LocalizationManager::setCurrentCode(lang);
                const std::string& key = args.positional().front();
                std::vector<FormatArg> rest(args.positional().begin() + 1, args.positional().end());
                std::string text;
                if (auto count = args.value("--count")) {
                    std::int64_t n = 0;
                    auto res = std::from_chars(count->data(), count->data() + count->size(), n);
                    // Parsing must use up the whole value: "12x" yields 12 but stops at the x, and
                    // an empty value yields an error, so both are refused.
                    if (res.ec != std::errc() || res.ptr != count->data() + count->size()) {
                        return fail("--count needs an integer");
                    }
                    text = LPFormat(key, n, rest);
                } else {
                    // Without arguments the text is fetched as it stands, with no formatting pass.
                    text = rest.empty() ? L(key) : LFormat(key, rest);
                }
                std::cout << nlohmann::json{{"key", key}, {"lang", lang}, {"text", text}}.dump() << "\n";
                return 0;
            }}};

}  // namespace
}  // namespace tessary::cli

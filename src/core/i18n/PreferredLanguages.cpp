/*
 * Builds an ordered list of language identifiers from the locale variables of the process or of a
 * given map. system() copies the variables that are set, and fromEnvironment() reduces them to
 * cleaned, distinct identifiers.
 */
#include "core/i18n/PreferredLanguages.h"

#include <algorithm>
#include <cstdlib>

namespace tessary::PreferredLanguages {

std::string identifierFromLocale(std::string_view locale) {
    if (auto at = locale.find('@'); at != std::string_view::npos) locale = locale.substr(0, at);
    if (auto dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
    // After the cuts "C.UTF-8" is plain "C" too, so it also names no language.
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::string out(locale);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

std::vector<std::string> fromEnvironment(const std::map<std::string, std::string>& environment) {
    std::vector<std::string> out;
    auto add = [&](std::string_view locale) {
        std::string id = identifierFromLocale(locale);
        // LANGUAGE "de_AT:de" with LANG "de_AT.UTF-8" gives "de-AT", "de": the last repeats the
        // first and is dropped.
        if (!id.empty() && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(std::move(id));
    };
    auto get = [&](const char* name) -> std::string {
        auto it = environment.find(name);
        return it == environment.end() ? std::string() : it->second;
    };
    std::string messages = get("LC_ALL");
    // A variable set to empty text counts as unset and passes the choice on.
    if (messages.empty()) messages = get("LC_MESSAGES");
    if (messages.empty()) messages = get("LANG");
    std::string_view list = environment.contains("LANGUAGE") ? environment.at("LANGUAGE") : std::string_view();
    while (!list.empty()) {
        auto colon = list.find(':');
        add(list.substr(0, colon));
        // Without this stop npos + 1 would wrap to zero and the last entry would repeat for ever.
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    add(messages);
    return out;
}

std::vector<std::string> system() {
    std::map<std::string, std::string> env;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(name); v != nullptr) env[name] = v;
    }
    return fromEnvironment(env);
}

}  // namespace tessary::PreferredLanguages

#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tessary {

// The user's preferred languages as the system states them, most preferred
// first, as language identifiers ("de-AT", "zh-CN").
namespace PreferredLanguages {

using Provider = std::function<std::vector<std::string>()>;

// From the locale variables: every entry of LANGUAGE (a colon-separated
// list), then the locale in force for messages (LC_ALL, else LC_MESSAGES,
// else LANG). "zh_CN.UTF-8" becomes "zh-CN"; "C" and "POSIX" name no
// language. Duplicates keep their first place.
std::vector<std::string> fromEnvironment(const std::map<std::string, std::string>& environment);

// fromEnvironment over the process's environment.
std::vector<std::string> system();

// "zh_CN.UTF-8@latin" -> "zh-CN"; empty for "C", "POSIX" and empty text.
std::string identifierFromLocale(std::string_view locale);

}  // namespace PreferredLanguages
}  // namespace tessary

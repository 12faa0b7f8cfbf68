#pragma once

#include <string>
#include <vector>

#include "core/i18n/StringTables.h"

namespace tessary {

// Verifies the string tables against English: every language of the supported
// list is present and holds the keys English holds (plural families: the
// forms that language's rules use plus ".other"; a family is a base whose
// English ".one" and ".other" forms exist), no key English lacks, and
// every template takes the same arguments as the English one.
namespace TableCheck {

struct Fault {
    std::string language;
    std::string key;
    std::string message;
};

std::vector<Fault> run(const StringTables& tables);

}  // namespace TableCheck
}  // namespace tessary

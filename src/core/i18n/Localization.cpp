#include "core/i18n/Localization.h"

namespace tessary {

// Until the string tables are loaded the key is its own text.
std::string L(std::string_view key) { return std::string(key); }

}  // namespace tessary

#pragma once

#include <memory>
#include <string>
#include <utility>

#include "core/i18n/LocalizationManager.h"
#include "core/i18n/StringTables.h"

namespace tessary::test {

// Installs string tables and a language for one test and puts the process
// state back afterwards, so that tests do not leak their language.
class ScopedLocalization {
public:
    ScopedLocalization(std::map<std::string, StringTable, std::less<>> languages, std::string code)
        : previousTables_(LocalizationManager::tables()), previousCode_(LocalizationManager::currentCode()) {
        LocalizationManager::installTables(std::make_shared<const StringTables>(std::move(languages)));
        LocalizationManager::setCurrentCode(std::move(code));
    }
    // Keeps the real tables, only switches the language.
    explicit ScopedLocalization(std::string code)
        : previousTables_(LocalizationManager::tables()), previousCode_(LocalizationManager::currentCode()) {
        LocalizationManager::setCurrentCode(std::move(code));
    }
    ~ScopedLocalization() {
        LocalizationManager::installTables(previousTables_);
        LocalizationManager::setCurrentCode(previousCode_);
        LocalizationManager::setSystemLanguages(nullptr);
    }
    ScopedLocalization(const ScopedLocalization&) = delete;
    ScopedLocalization& operator=(const ScopedLocalization&) = delete;

private:
    std::shared_ptr<const StringTables> previousTables_;
    std::string previousCode_;
};

}  // namespace tessary::test

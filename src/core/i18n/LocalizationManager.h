#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/locid.h>

#include "core/i18n/PreferredLanguages.h"
#include "core/i18n/StringTables.h"
#include "core/support/Settings.h"

namespace tessary {

// The user's language choice and the language code every lookup uses.
//
// The instance (one per process, `shared()`, owned by the main thread) keeps
// the choice in the settings under "appLanguage" ("system" or a code),
// resolves it and tells its observers. The process-wide values (the code in
// force, the string tables) are read from any thread: the code is guarded by
// a lock, the tables are loaded once and then immutable.
class LocalizationManager {
public:
    struct Language {
        std::string_view code;
        std::string_view name;
    };
    using Observer = std::function<void(const std::string& languageCode)>;

    static constexpr std::string_view kSettingsKey = "appLanguage";
    static constexpr std::string_view kSystem = "system";

    explicit LocalizationManager(std::shared_ptr<Settings> settings,
                                 PreferredLanguages::Provider preferred = PreferredLanguages::system);
    LocalizationManager(const LocalizationManager&) = delete;
    LocalizationManager& operator=(const LocalizationManager&) = delete;

    // Created on first use over Settings::standard().
    static LocalizationManager& shared();

    std::string selection() const;
    // Stores the choice, resolves it and notifies the observers.
    void setLanguage(std::string_view code);
    std::string languageCode() const;

    int observe(Observer observer);
    void stopObserving(int token);

    // The language code in force for every lookup and formatter.
    static std::string currentCode();
    static void setCurrentCode(std::string code);
    static icu::Locale currentLocale();

    static const std::array<Language, 10>& supported();
    // A system language identifier to a supported code ("pt-BR" -> "pt").
    static std::optional<std::string> match(std::string_view identifier);
    // The first of `identifiers` that match maps, else "en".
    static std::string matchFirst(const std::vector<std::string>& identifiers);
    // matchFirst over the system's preferred languages.
    static std::string matchSystem();
    // Where the system's preferred languages come from (tests inject theirs).
    static void setSystemLanguages(PreferredLanguages::Provider provider);

    // The folder of a language's tables, only for a plain language code
    // whose folder exists.
    static std::optional<std::filesystem::path> languageFolder(std::string_view code);

    // The text of a key: the language in force, then English, then the key.
    static std::string translate(std::string_view key);
    static std::string translate(std::string_view key, std::string_view languageCode);
    static std::string_view pluralCategory(std::string_view code, std::int64_t count);
    // The template of a plural family for a count (see LP).
    static std::string pluralTemplate(std::string_view key, std::int64_t count, std::string_view languageCode);

    // The shared tables, loaded from the resource folder on first use.
    static std::shared_ptr<const StringTables> tables();
    // Replaces the shared tables (tests, and the developer tool's
    // --resources); nullptr loads them again from the resource folder.
    static void installTables(std::shared_ptr<const StringTables> tables);
    // Loads and installs the tables of another resource folder.
    static void useResources(const std::filesystem::path& resources);

private:
    void resolve();

    std::shared_ptr<Settings> settings_;
    PreferredLanguages::Provider preferred_;
    mutable std::mutex mutex_;
    std::string languageCode_ = "en";
    std::map<int, Observer> observers_;
    int nextToken_ = 1;
};

}  // namespace tessary

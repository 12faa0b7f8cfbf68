/*
 * Decides which language code is in force and finds texts for it in one shared set of string
 * tables. An instance reads the stored choice, or matches the system's preferred languages when
 * none is usable, and publishes the result to the process-wide state that the static lookups read.
 * That state has its own lock, apart from the instance's lock over its code and observers. The
 * tables are loaded at first use and handed out as shared pointers, so replacing them leaves a
 * reader's set alive.
 */
#include "core/i18n/LocalizationManager.h"

#include <algorithm>
#include <cctype>

#include "core/i18n/Locales.h"
#include "core/i18n/PluralRules.h"
#include "core/support/Environment.h"

namespace tessary {
namespace {

// The fields are read and written under mutex; an unset currentCode or tables means not worked out
// yet, and currentCode() or tables() fills it in.
struct ProcessState {
    std::mutex mutex;
    std::optional<std::string> currentCode;
    std::shared_ptr<const StringTables> tables;
    std::optional<std::filesystem::path> tablesRoot;
    PreferredLanguages::Provider systemLanguages = PreferredLanguages::system;
};

ProcessState& processState() {
    static ProcessState s;
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// A null settings store or provider is replaced, so later calls need no null checks. Constructing
// an instance already sets the process-wide code through resolve().
LocalizationManager::LocalizationManager(std::shared_ptr<Settings> settings, PreferredLanguages::Provider preferred)
    : settings_(settings ? std::move(settings) : std::make_shared<MemorySettings>()),
      preferred_(preferred ? std::move(preferred) : PreferredLanguages::Provider(PreferredLanguages::system)) {
    resolve();
}

LocalizationManager& LocalizationManager::shared() {
    static LocalizationManager instance(Settings::standard(), [] {
        // The provider is fetched again at each resolve, so one set later by setSystemLanguages()
        // still counts. It is copied under the lock and called after release, so a provider that
        // reads the process state cannot deadlock.
        PreferredLanguages::Provider p;
        {
            std::lock_guard lock(processState().mutex);
            p = processState().systemLanguages;
        }
        return p ? p() : std::vector<std::string>{};
    });
    return instance;
}

std::string LocalizationManager::selection() const {
    return settings_->string(kSettingsKey).value_or(std::string(kSystem));
}

// Observers are called from copies, with the lock released, so one may call observe() or
// stopObserving() itself. An observer removed during the round is still called in it.
void LocalizationManager::setLanguage(std::string_view code) {
    settings_->setValue(kSettingsKey, std::string(code));
    resolve();
    std::map<int, Observer> observers;
    std::string resolved;
    {
        std::lock_guard lock(mutex_);
        observers = observers_;
        resolved = languageCode_;
    }
    for (const auto& [_, observer] : observers) observer(resolved);
}

std::string LocalizationManager::languageCode() const {
    std::lock_guard lock(mutex_);
    return languageCode_;
}

// Tokens count up from 1 and are not reused, so a stale token erases nothing.
int LocalizationManager::observe(Observer observer) {
    std::lock_guard lock(mutex_);
    observers_.emplace(nextToken_, std::move(observer));
    return nextToken_++;
}

void LocalizationManager::stopObserving(int token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

void LocalizationManager::resolve() {
    const std::string stored = selection();
    std::string code;
    // A stored value that is not a plain language code (a damaged or
    // hand-edited preference) is treated as "system": it must not become a
    // locale name or a folder name.
    if (stored != kSystem && StringTables::isLanguageCode(stored)) {
        code = stored;
    } else {
        code = matchFirst(preferred_());
    }
    {
        std::lock_guard lock(mutex_);
        languageCode_ = code;
    }
    setCurrentCode(code);
}

std::string LocalizationManager::currentCode() {
    {
        std::lock_guard lock(processState().mutex);
        if (processState().currentCode) return *processState().currentCode;
    }
    // The system is asked outside the lock. If another thread or setCurrentCode() set a code
    // meanwhile, that one is kept.
    std::string first = matchSystem();
    std::lock_guard lock(processState().mutex);
    if (!processState().currentCode) processState().currentCode = std::move(first);
    return *processState().currentCode;
}

void LocalizationManager::setCurrentCode(std::string code) {
    std::lock_guard lock(processState().mutex);
    processState().currentCode = std::move(code);
}

icu::Locale LocalizationManager::currentLocale() { return Locales::forCode(currentCode()); }

const std::array<LocalizationManager::Language, 10>& LocalizationManager::supported() {
    static const std::array<Language, 10> kSupported = {{
        {"en", "English"},
        {"zh-Hans", "简体中文"},
        {"zh-Hant", "繁體中文"},
        {"ja", "日本語"},
        {"ko", "한국어"},
        {"es", "Español"},
        {"fr", "Français"},
        {"de", "Deutsch"},
        {"pt", "Português (Brasil)"},
        {"ru", "Русский"},
    }};
    return kSupported;
}

// Chinese is decided first, by script or region, since two letters cannot tell Simplified from
// Traditional: "zh-TW" gives "zh-Hant", "zh-Hans-HK" gives "zh-Hans". Other identifiers are judged
// by their first two letters, so "de-AT" gives "de" and "it" gives nothing.
std::optional<std::string> LocalizationManager::match(std::string_view identifier) {
    const std::string id = lower(identifier);
    if (id.starts_with("zh-hans") || id == "zh-cn" || id == "zh" || id == "zh-sg") return "zh-Hans";
    if (id.starts_with("zh-hant") || id == "zh-tw" || id == "zh-hk" || id == "zh-mo") return "zh-Hant";
    if (id.size() < 2) return std::nullopt;
    const std::string_view two = std::string_view(id).substr(0, 2);
    for (const auto& lang : supported()) {
        if (lang.code == two) return std::string(lang.code);
    }
    return std::nullopt;
}

std::string LocalizationManager::matchFirst(const std::vector<std::string>& identifiers) {
    for (const auto& id : identifiers) {
        if (auto code = match(id)) return *code;
    }
    return "en";
}

std::string LocalizationManager::matchSystem() {
    PreferredLanguages::Provider provider;
    {
        std::lock_guard lock(processState().mutex);
        provider = processState().systemLanguages;
    }
    return matchFirst(provider ? provider() : std::vector<std::string>{});
}

// A code already in force stays until the next resolve() or setCurrentCode(); the provider is read
// when a code is next worked out.
void LocalizationManager::setSystemLanguages(PreferredLanguages::Provider provider) {
    std::lock_guard lock(processState().mutex);
    processState().systemLanguages =
        provider ? std::move(provider) : PreferredLanguages::Provider(PreferredLanguages::system);
}

std::optional<std::filesystem::path> LocalizationManager::languageFolder(std::string_view code) {
    if (!StringTables::isLanguageCode(code)) return std::nullopt;
    std::filesystem::path root;
    {
        std::lock_guard lock(processState().mutex);
        if (processState().tablesRoot) root = *processState().tablesRoot;
    }
    // No root is known before the tables load or after installTables(), so the machine's own
    // resource folder serves.
    if (root.empty()) root = Environment::fromMachine().resources;
    auto folder = root / "l10n" / std::string(code);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
    return folder;
}

std::string LocalizationManager::translate(std::string_view key) { return translate(key, currentCode()); }

std::string LocalizationManager::translate(std::string_view key, std::string_view languageCode) {
    // Holding the set keeps the found text valid while it is copied, even if another thread
    // installs new tables.
    const auto t = tables();
    if (const std::string* s = t->text(languageCode, key)) return *s;
    if (languageCode != "en") {
        if (const std::string* s = t->text("en", key)) return *s;
    }
    return std::string(key);
}

std::string_view LocalizationManager::pluralCategory(std::string_view code, std::int64_t count) {
    return PluralRules::category(code, count);
}

// Tries the counted form, then ".other", then the bare key, in the language and after it in
// English. The category is worked out per language: for 0, French looks for ".one" while the
// English fallback looks for ".other".
std::string LocalizationManager::pluralTemplate(std::string_view key, std::int64_t count,
                                                std::string_view languageCode) {
    const auto t = tables();
    std::vector<std::string_view> languages{languageCode};
    if (languageCode != "en") languages.push_back("en");
    for (std::string_view lang : languages) {
        if (t->table(lang) == nullptr) continue;
        const std::string base(key);
        const std::string candidates[] = {base + "." + std::string(PluralRules::category(lang, count)), base + ".other",
                                          base};
        for (const auto& k : candidates) {
            if (const std::string* s = t->text(lang, k)) return *s;
        }
    }
    return std::string(key);
}

std::shared_ptr<const StringTables> LocalizationManager::tables() {
    {
        std::lock_guard lock(processState().mutex);
        if (processState().tables) return processState().tables;
    }
    // Loaded outside the lock: a second thread that races here loads the
    // same files and the first result installed wins.
    const auto resources = Environment::fromMachine().resources;
    auto loaded = std::make_shared<const StringTables>(StringTables::load(resources));
    std::lock_guard lock(processState().mutex);
    // Tables installed while this thread was loading are kept, and the folder is recorded just
    // with the tables read from it.
    if (!processState().tables) {
        processState().tables = std::move(loaded);
        processState().tablesRoot = resources;
    }
    return processState().tables;
}

void LocalizationManager::installTables(std::shared_ptr<const StringTables> tables) {
    std::lock_guard lock(processState().mutex);
    processState().tables = std::move(tables);
    // These tables came from no known folder, so a root left from an earlier set would mislead
    // languageFolder().
    processState().tablesRoot.reset();
}

void LocalizationManager::useResources(const std::filesystem::path& resources) {
    auto loaded = std::make_shared<const StringTables>(StringTables::load(resources));
    std::lock_guard lock(processState().mutex);
    processState().tables = std::move(loaded);
    processState().tablesRoot = resources;
}

}  // namespace tessary

#include "core/rules/QuickCleanPreferenceStore.h"

#include "platform/AtomicFile.h"

namespace tessary {
namespace {

// A preferences file is a short list of ids; anything far larger is not ours.
constexpr std::size_t kMaxFileBytes = 8 * 1024 * 1024;

QuickCleanPreferences defaults(Date now) {
    QuickCleanPreferences p;
    p.updatedAt = now;
    return p;
}

}  // namespace

QuickCleanPreferenceStore QuickCleanPreferenceStore::defaultStore(const Environment& env) {
    return {env.dataHome / "Tessary" / "quick-clean-preferences.json"};
}

QuickCleanPreferences QuickCleanPreferenceStore::load(Date now) const {
    auto text = AtomicFile::read(url, kMaxFileBytes);
    if (!text) return defaults(now);
    auto decoded = Json::parse<QuickCleanPreferences>(*text);
    if (!decoded || decoded->version != QuickCleanPreferences::currentVersion) return defaults(now);
    return *decoded;
}

void QuickCleanPreferenceStore::save(const std::set<std::string>& enabledRuleIDs, Date now) const {
    QuickCleanPreferences p;
    p.version = QuickCleanPreferences::currentVersion;
    p.hasSavedSelection = true;
    p.enabledRuleIDs = enabledRuleIDs;
    p.updatedAt = now;
    if (auto previous = AtomicFile::read(url, kMaxFileBytes);
        previous && !Json::parse<QuickCleanPreferences>(*previous) && !AtomicFile::setAside(url)) {
        return;
    }
    auto written = AtomicFile::write(url, Json::encode(p), {.privateMode = false, .createParents = true});
    (void)written;  // the previous file stays intact on failure; callers have no error path
}

void QuickCleanPreferenceStore::clear() const {
    std::error_code ec;
    std::filesystem::remove(url, ec);
}

}  // namespace tessary

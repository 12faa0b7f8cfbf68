/*
 * Getters and setters pass straight through to the settings store and the localization manager, so
 * the only value cached here is the probe answer. Each setter writes first and signals afterwards,
 * so a slot that reads back on the signal sees the new value. Work that reaches outside, such as
 * the probe, the relocalizers and usage events, goes through the replaceable functions in engines;
 * an empty one is skipped or, for the probe, counts as granted.
 */
#include "app/settings/SettingsState.h"

#include "app/AppSettings.h"
#include "app/disk/FullDiskAccessState.h"
#include "core/i18n/LocalizationManager.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {
namespace {

// The last lookup is dereferenced without a test, so the fallback text of every key passed here
// must itself name a case of E.
template <class E>
E storedCase(const Settings& settings, const AppSettings::TextKey& key) {
    if (const auto value = fromRawValue<E>(AppSettings::read(settings, key))) return *value;
    return *fromRawValue<E>(key.fallback);
}

}  // namespace

SettingsState::Engines SettingsState::defaultEngines() {
    const auto fda = FullDiskAccessState::defaultEngines();
    Engines e;
    e.fdaChecker = fda.fdaChecker;
    e.fdaSettingsOpener = fda.fdaSettingsOpener;
    e.track = [](AnalyticsEvent event, AnalyticsParameters parameters) {
        AnalyticsTracker::shared().track(event, std::move(parameters));
    };
    return e;
}

SettingsState::SettingsState(Settings& settings, LocalizationManager& localization, Engines engines, QObject* parent)
    : QObject(parent), engines(std::move(engines)), settings_(settings), localization_(localization) {
    // The parameter of the same name shadows the member and has been moved from by now, so this->
    // is needed to reach the stored probe.
    fdaGranted_ = this->engines.fdaChecker ? this->engines.fdaChecker() : true;
}

void SettingsState::track(AnalyticsEvent event, AnalyticsParameters parameters) const {
    if (engines.track) engines.track(event, std::move(parameters));
}

std::string SettingsState::languageSelection() const { return localization_.selection(); }
std::string SettingsState::languageCode() const { return localization_.languageCode(); }

void SettingsState::setLanguage(const std::string& selection) {
    // Both values are read before the change, since afterwards the manager answers for the new
    // language. Going from "system", with "en" in force, to "de" sends "system" and "de" in the
    // event but gives the relocalizers "en" and "de".
    const std::string previousSelection = localization_.selection();
    const std::string previousCode = localization_.languageCode();
    localization_.setLanguage(selection);
    // Asked again instead of reusing the selection, because "system" is a valid selection but not
    // a code.
    const std::string code = localization_.languageCode();
    if (engines.relocalizeScanContent) engines.relocalizeScanContent(previousCode, code);
    if (engines.relocalizePhotoProgress) engines.relocalizePhotoProgress(previousCode, code);
    track(AnalyticsEvent::languageChanged, {{"from_language", previousSelection}, {"to_language", selection}});
    // Comes last, so listeners that redraw find the tool texts already relocalized.
    emit languageSelectionChanged();
}

PhotoSensitivity SettingsState::photoSimilarity() const {
    return storedCase<PhotoSensitivity>(settings_, AppSettings::photoSim);
}
PhotoSensitivity SettingsState::photoBlur() const {
    return storedCase<PhotoSensitivity>(settings_, AppSettings::photoBlur);
}
VideoQuality SettingsState::videoQuality() const {
    return storedCase<VideoQuality>(settings_, AppSettings::videoQuality);
}
bool SettingsState::skipFavorites() const { return AppSettings::read(settings_, AppSettings::skipFavorites); }
bool SettingsState::skipDepthEffect() const { return AppSettings::read(settings_, AppSettings::skipDepthEffect); }
bool SettingsState::deleteVideoOriginals() const {
    return AppSettings::read(settings_, AppSettings::deleteVideoOriginals);
}

void SettingsState::setPhotoSimilarity(PhotoSensitivity level) {
    AppSettings::write(settings_, AppSettings::photoSim, std::string(rawValue(level)));
    // One signal serves all six media settings and is sent even when the value is unchanged, so a
    // listener has to reread whatever it shows.
    emit mediaSettingsChanged();
}
void SettingsState::setPhotoBlur(PhotoSensitivity level) {
    AppSettings::write(settings_, AppSettings::photoBlur, std::string(rawValue(level)));
    emit mediaSettingsChanged();
}
void SettingsState::setVideoQuality(VideoQuality quality) {
    AppSettings::write(settings_, AppSettings::videoQuality, std::string(rawValue(quality)));
    emit mediaSettingsChanged();
}
void SettingsState::setSkipFavorites(bool on) {
    AppSettings::write(settings_, AppSettings::skipFavorites, on);
    emit mediaSettingsChanged();
}
void SettingsState::setSkipDepthEffect(bool on) {
    AppSettings::write(settings_, AppSettings::skipDepthEffect, on);
    emit mediaSettingsChanged();
}
void SettingsState::setDeleteVideoOriginals(bool on) {
    AppSettings::write(settings_, AppSettings::deleteVideoOriginals, on);
    emit mediaSettingsChanged();
}

void SettingsState::refreshFdaGranted() {
    const bool granted = engines.fdaChecker ? engines.fdaChecker() : true;
    // Repeated probes with the same answer stay silent; the signal marks a flip only.
    if (granted == fdaGranted_) return;
    fdaGranted_ = granted;
    emit fdaGrantedChanged();
}

void SettingsState::openFDASettings() {
    track(AnalyticsEvent::fdaSettingsOpened, {{"source", std::string("settings")}});
    if (engines.fdaSettingsOpener) engines.fdaSettingsOpener();
}

}  // namespace tessary

#include "moc_SettingsState.cpp"

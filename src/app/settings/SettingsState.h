#pragma once

#include <QObject>
#include <functional>
#include <string>

#include "core/model/PhotoSensitivity.h"
#include "core/model/VideoQuality.h"
#include "core/telemetry/AnalyticsEvent.h"
#include "core/telemetry/AnalyticsPlatform.h"

namespace tessary {

class LocalizationManager;
class Settings;

// What the settings window shows and changes: the interface language (with
// the relocalization of what the tools already show), the media settings of
// the Photos and video tools, and the Full Disk Access probe of the
// permissions tab. The media settings are read and written through their
// typed keys on every call, so a value another part wrote is what the next
// read gives; this state keeps only the last probe answer.
//
// Created by the AppSession on the main thread and only touched there.
// Nothing runs in the background, so it keeps no generation or stop source.
class SettingsState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsState)

public:
    using Relocalizer = std::function<void(const std::string& from, const std::string& to)>;

    struct Engines {
        // Whether the program may read the protected locations.
        std::function<bool()> fdaChecker;
        // Sends the user where Full Disk Access is granted.
        std::function<void()> fdaSettingsOpener;
        // Puts the disk-cleanup texts already shown into another language.
        Relocalizer relocalizeScanContent;
        // The same for the Photos scan's progress text.
        Relocalizer relocalizePhotoProgress;
        std::function<void(AnalyticsEvent, AnalyticsParameters)> track;
    };
    // The real probe and opener and the shared usage-event tracker; the two
    // relocalizers are the session's to set.
    static Engines defaultEngines();

    SettingsState(Settings& settings, LocalizationManager& localization, Engines engines, QObject* parent = nullptr);

    Engines engines;

    // "system" or a language code, as stored.
    std::string languageSelection() const;
    // The language code in force.
    std::string languageCode() const;
    // Stores the choice, relocalizes what the tools show from the previous
    // language in force to the new one, and sends "language_changed". Runs
    // every step even when the choice is the one already stored.
    void setLanguage(const std::string& selection);

    // The stored raw text mapped to its case; a text that names no case
    // reads as the default.
    PhotoSensitivity photoSimilarity() const;
    PhotoSensitivity photoBlur() const;
    VideoQuality videoQuality() const;
    bool skipFavorites() const;
    bool skipDepthEffect() const;
    bool deleteVideoOriginals() const;
    void setPhotoSimilarity(PhotoSensitivity level);
    void setPhotoBlur(PhotoSensitivity level);
    void setVideoQuality(VideoQuality quality);
    void setSkipFavorites(bool on);
    void setSkipDepthEffect(bool on);
    void setDeleteVideoOriginals(bool on);

    // The last probe answer; taken when the state is made.
    bool fdaGranted() const { return fdaGranted_; }
    // Probes again (the permissions tab coming into view, the program
    // becoming active); sends nothing.
    void refreshFdaGranted();
    // Sends "fda_settings_opened" from the settings, then opens the system's
    // setting; the probe answer stays as it is.
    void openFDASettings();

signals:
    void languageSelectionChanged();
    void mediaSettingsChanged();
    void fdaGrantedChanged();

private:
    void track(AnalyticsEvent event, AnalyticsParameters parameters) const;

    Settings& settings_;
    LocalizationManager& localization_;
    bool fdaGranted_ = false;
};

}  // namespace tessary

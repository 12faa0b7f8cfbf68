#pragma once

#include <QString>
#include <memory>
#include <mutex>

#include "core/support/Settings.h"

class QSettings;

namespace tessary {

// The engines' settings interface stored with QSettings. The default store is
// the application's user settings; an isolated store is an INI file of its own
// (automation runs and tests), so nothing they write reaches the user's real
// settings. Any thread: one QSettings object behind a mutex.
class QtSettingsStore final : public Settings {
public:
    // The application's settings (organisation and application name).
    QtSettingsStore();
    // A store of its own in the given INI file.
    explicit QtSettingsStore(const QString& iniFile);
    ~QtSettingsStore() override;

    // The isolated suite of a run whose report lives in `folder`: a file named
    // "morvanta-isolated.<folder name>.ini" inside that folder.
    static std::shared_ptr<QtSettingsStore> isolated(const QString& folder);

    std::optional<Value> value(std::string_view key) const override;
    void setValue(std::string_view key, Value value) override;
    void remove(std::string_view key) override;
    void sync();

private:
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
};

}  // namespace tessary

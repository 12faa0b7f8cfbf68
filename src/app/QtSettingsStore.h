#pragma once

#include <QString>
#include <memory>
#include <mutex>

#include "core/support/Settings.h"
#include "core/support/SystemLog.h"

class QSettings;
class QTemporaryDir;

namespace tessary {

// The engines' settings interface stored in QSettings' INI form. The default
// store is the application's user settings; an isolated store is an INI file
// of its own (automation runs and tests), so nothing they write reaches the
// user's real settings. QSettings itself only ever works on a private scratch
// copy: every change is written to the real file with AtomicFile, so a link
// placed at the settings path is replaced, never written through, and is not
// read either. Any thread: one QSettings object behind a mutex.
class QtSettingsStore final : public Settings {
public:
    // The application's settings (organisation and application name).
    QtSettingsStore();
    // A store of its own in the given INI file. A file too large to be
    // settings is not read; it is said in `log` and kept aside under a new
    // name before the first save takes its place.
    explicit QtSettingsStore(const QString& iniFile, LogSink log = {});
    ~QtSettingsStore() override;

    // The isolated suite of a run whose report lives in `folder`: a file named
    // "morvanta-isolated.<folder name>.ini" inside that folder.
    static std::shared_ptr<QtSettingsStore> isolated(const QString& folder);

    std::optional<Value> value(std::string_view key) const override;
    void setValue(std::string_view key, Value value) override;
    void remove(std::string_view key) override;
    // Writes the settings file now; false when it could not be written.
    bool sync();
    // Where the settings are stored.
    const QString& fileName() const { return file_; }

private:
    bool persistLocked();

    mutable std::mutex mutex_;
    QString file_;
    LogSink log_;
    // The file at `file_` was too large to read: it is set aside before the
    // next write.
    bool tooLarge_ = false;
    std::unique_ptr<QTemporaryDir> scratch_;
    std::unique_ptr<QSettings> settings_;
};

}  // namespace tessary

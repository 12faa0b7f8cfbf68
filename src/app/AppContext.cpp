#include "app/AppContext.h"

#include <QString>
#include <QThread>
#include <algorithm>

#include "app/QtSettingsStore.h"
#include "core/history/CleanRecordHistoryStore.h"

namespace tessary {

AppContext::AppContext(DeepSessionStore deepSessionStore, AppSessionOptions options)
    : now([] { return std::chrono::system_clock::now(); }),
      environment_(std::move(options.environment)),
      deepSessionStore_(std::move(deepSessionStore)),
      snapshotStore_(ScanSnapshotStore::defaultStore(environment_)),
      quickPreferencesStore_(QuickCleanPreferenceStore::defaultStore(environment_)),
      cleanupHistoryFile_(options.cleanupHistoryFile.value_or(CleanRecordHistoryStore::defaultURL(environment_))) {
    const bool isolated = options.isolated.value_or(DeepSessionStore::usesIsolatedStorage());
    const auto folder = deepSessionStore_.url().parent_path();
    if (isolated) {
        snapshotStore_ = ScanSnapshotStore{folder / "last-scan.json"};
        quickPreferencesStore_ = QuickCleanPreferenceStore{folder / "quick-preferences.json"};
    }
    if (options.settings) {
        settings_ = std::move(options.settings);
    } else if (isolated) {
        settings_ = QtSettingsStore::isolated(QString::fromStdString(folder.string()));
    } else {
        settings_ = Settings::standard();
    }

    // A cancelled scan may still hold a thread until its engine notices the
    // stop; the next scan must not queue behind it. A clean holds one more.
    pool_.setMaxThreadCount(std::max(3, QThread::idealThreadCount()));
    // A report or explanation request, a follow-up request and an inspection
    // may overlap briefly while a stopped one winds down.
    aiPool_.setMaxThreadCount(4);
    persistence_.setMaxThreadCount(1);
    // Queued writes must stay queued until they have run, however long the
    // queue is idle.
    persistence_.setExpiryTimeout(-1);
}

AppContext::~AppContext() {
    aiPool_.waitForDone();
    pool_.waitForDone();
    persistence_.waitForDone();
}

std::filesystem::path AppContext::diskScanStoreURL() const {
    return deepSessionStore_.url().parent_path() / "scan-history.json";
}

bool AppContext::waitForPendingWrites(std::chrono::milliseconds timeout) {
    return persistence_.waitForDone(static_cast<int>(timeout.count()));
}

bool AppContext::waitForAIWork(std::chrono::milliseconds timeout) {
    return aiPool_.waitForDone(static_cast<int>(timeout.count()));
}

}  // namespace tessary

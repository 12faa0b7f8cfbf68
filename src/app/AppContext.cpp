#include "app/AppContext.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "app/QtSettingsStore.h"
#include "core/history/CleanRecordHistoryStore.h"
#include "platform/CpuBudget.h"

namespace tessary {

namespace {

void postToMainThread(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

}  // namespace

AppContext::AppContext(DeepSessionStore deepSessionStore, AppSessionOptions options)
    : now([] { return std::chrono::system_clock::now(); }),
      environment_(std::move(options.environment)),
      deepSessionStore_(std::move(deepSessionStore)),
      snapshotStore_(ScanSnapshotStore::defaultStore(environment_)),
      quickPreferencesStore_(QuickCleanPreferenceStore::defaultStore(environment_)),
      cleanupHistoryFile_(options.cleanupHistoryFile.value_or(CleanRecordHistoryStore::defaultURL(environment_))),
      cleanupHistory_(CleanRecordHistoryStore(cleanupHistoryFile_), postToMainThread, SystemLog::sink(), writeRunner()),
      scanPersistence_(
          postToMainThread, SystemLog::sink(), [this] { return now(); }, writeRunner()) {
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
    pool_.setMaxThreadCount(std::max<int>(3, static_cast<int>(CpuBudget::usableCores())));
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

SerialRunner AppContext::writeRunner() {
    return [queue = &persistence_](std::function<void()> task) { (void)QtConcurrent::run(queue, std::move(task)); };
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

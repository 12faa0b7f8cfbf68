#pragma once

#include <QAbstractButton>
#include <QTest>
#include <memory>

#include "UiTestSupport.h"
#include "app/SessionFixture.h"
#include "app/shell/CleanupHistoryState.h"
#include "core/history/CleanRecordHistoryStore.h"
#include "core/i18n/Localization.h"
#include "ui/disk/DiskStates.h"
#include "ui/theme/Formatters.h"

namespace tessary::test {

// A session over a fixture home for the disk-cleanup screens, with the
// window's history reader over the session's history file.
class DiskUiFixture : public SessionFixture {
protected:
    void SetUp() override {
        uiApplication();
        SessionFixture::SetUp();
        setHomeFolder(env.home);
        state = makeState();
        history = std::make_unique<CleanupHistoryState>(state->context().cleanupHistoryFile());
    }
    void TearDown() override { LocalizationManager::setCurrentCode("en"); }

    DiskStates states() {
        return DiskStates{state->navigation(), state->scan(), state->review(), state->quickSelection(), state->clean(),
                          state->history(),    state->fda(),  state->report(), state->followUp(),       *history};
    }

    // A quick scan that finds `groups`, run to its review.
    void quickScan(std::vector<ScanGroup> groups) {
        state->scan().engines.quickScanner = [groups](const DiskScanState::ScanProgress&, std::stop_token) {
            return groups;
        };
        state->scan().startQuickScan("test");
        ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow() == ScanFlow::diagnosis(); }));
    }

    void writeHistory(const std::vector<CleanRecord>& records) {
        const auto file = state->context().cleanupHistoryFile();
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            ASSERT_TRUE(CleanRecordHistoryStore(file).append(*it).has_value());
        }
    }

    // Lets every history load finish and its result reach the screens.
    void settleHistory() {
        for (int i = 0; i < 5; ++i) {
            history->waitForLoads(std::chrono::seconds(10));
            QCoreApplication::processEvents();
        }
    }

    std::unique_ptr<AppSession> state;
    std::unique_ptr<CleanupHistoryState> history;
};

}  // namespace tessary::test

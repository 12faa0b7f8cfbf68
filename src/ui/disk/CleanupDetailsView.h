#pragma once

#include <QWidget>
#include <optional>

#include "core/model/CleanResult.h"

namespace tessary {

class CleanupFailureRow;

// The full list of a finished cleanup: every failure, then every cleaned
// item with its full path, how it was removed and its size. Shown in a
// sheet over the result screen; it only asks to be closed (closeRequested)
// and passes its failure rows' requests on. Main thread.
class CleanupDetailsView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CleanupDetailsView)

public:
    static constexpr QSize kSize{560, 460};

    explicit CleanupDetailsView(std::optional<CleanResult> result, QWidget* parent = nullptr);

    // The method line's key of a cleaned item: containerContents when its
    // record (the first with the item's exact path) says so, else permanent.
    static std::string methodKey(const CleanResult& result, const ScanItem& item);
    // The size shown: the record's when there is one, else the item's.
    static std::int64_t shownSize(const CleanResult& result, const ScanItem& item);

    int failureRowCount() const;
    int itemRowCount() const;

signals:
    void closeRequested();
    void revealRequested(const QString& path);
};

}  // namespace tessary

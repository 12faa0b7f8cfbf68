#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "core/model/ScanItem.h"

class QLineEdit;
class QVBoxLayout;

namespace tessary {

class InsightsStates;

// The searchable list of the folders the report knows (its own and those
// the follow-up inspections found), largest first; typing narrows it by
// name, full path or the AI's identity text. A click hands the folder to the
// owner, which closes the popover it sits in.
//
// Main thread; starts with an empty search each time it is built.
class DeepDirectoryPicker final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeepDirectoryPicker)

public:
    DeepDirectoryPicker(InsightsStates& states, std::function<void(const ScanItem&)> onSelect,
                        QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    // The folders listed now, in order.
    const std::vector<ScanItem>& choices() const { return choices_; }
    // Clicks the row of a listed folder.
    bool choose(const Uuid& id);

private:
    void refill();

    InsightsStates& states_;
    std::function<void(const ScanItem&)> onSelect_;
    QLineEdit* search_;
    QVBoxLayout* list_ = nullptr;
    QWidget* listPage_ = nullptr;
    std::vector<ScanItem> choices_;
};

}  // namespace tessary

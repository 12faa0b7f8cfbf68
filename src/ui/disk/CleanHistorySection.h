#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/model/CleanRecord.h"
#include "core/model/CleanRecordKind.h"
#include "core/support/Uuid.h"

class QCheckBox;
class QHBoxLayout;
class QVBoxLayout;

namespace tessary {

class CleanupHistoryState;
class SelectionMenu;

// The list of past cleanups of every tool: a header with the Trash
// shortcut, the tool and "issues only" filters, and one row per record that
// opens onto its removed items and its failures. With a record id it shows
// that record alone, expanded. It loads the history itself each time it
// comes on screen and applies only the newest load; a history that cannot
// be read shows the load-error line.
//
// Main thread; created by the history sheet, anew whenever the sheet's
// focus changes. Failure rows' requests are passed on as signals.
class CleanHistorySection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CleanHistorySection)

public:
    CleanHistorySection(CleanupHistoryState& history, std::optional<Uuid> recordID, QWidget* parent = nullptr);

    void reload();

    const std::vector<CleanRecord>& records() const { return records_; }
    std::vector<CleanRecord> visibleRecords() const;
    const std::optional<Uuid>& expandedID() const { return expandedID_; }
    bool loadError() const { return loadError_; }
    void setKindFilter(std::optional<CleanRecordKind> kind);
    void setIssuesOnly(bool issuesOnly);
    void toggle(const Uuid& id);

    // What tests and the screens tool look at.
    bool filtersShown() const { return kindPicker_ != nullptr; }
    SelectionMenu* kindPicker() const { return kindPicker_; }
    bool trashButtonShown() const { return trashButton_ != nullptr; }
    bool emptyStateShown() const;
    QString countText() const;
    int rowCount() const;
    QStringList resultTexts() const;
    QStringList typeTexts() const;
    int failureRowCount() const;
    int itemLineCount() const;

signals:
    void revealRequested(const QString& path);
    void trashRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void apply(std::optional<std::vector<CleanRecord>> records, std::int64_t generation);
    void rebuild();
    void rebuildContent();
    QWidget* header();
    QHBoxLayout* filters(std::size_t visibleCount);
    QWidget* recordRow(const CleanRecord& record);
    QWidget* details(const CleanRecord& record);
    void openTrash();

    CleanupHistoryState& history_;
    std::optional<Uuid> recordID_;
    std::vector<CleanRecord> records_;
    std::optional<Uuid> expandedID_;
    std::optional<CleanRecordKind> kindFilter_;
    bool issuesOnly_ = false;
    bool loadError_ = false;
    std::int64_t loadGeneration_ = 0;

    QVBoxLayout* column_ = nullptr;
    SelectionMenu* kindPicker_ = nullptr;
    QCheckBox* issuesToggle_ = nullptr;
    QWidget* trashButton_ = nullptr;
};

}  // namespace tessary

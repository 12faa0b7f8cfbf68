#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/folder/FolderSelection.h"
#include "core/folder/FolderModels.h"

namespace tessary {

// A scan's result together with the table of choices over its paths and the
// figures its completion reports. The table of tens of thousands of paths is
// made where the result is made, on the scan's worker, so that the main
// thread only adopts the pair; the table refers to the result's own strings,
// so the two are made, handed over and dropped as one object at one address
// (shared by pointer, never copied or moved).
//
// Made on any thread; once handed to the folder state it is only touched on
// the main thread.
class FolderPreparedResult {
public:
    // The result with its table: every file it offers chosen but those in
    // `deselected`.
    static std::shared_ptr<FolderPreparedResult> make(std::optional<FolderScanResult> result,
                                                      const std::set<std::string>& deselected);
    // A fresh scan's result with the choices it starts with: the copies of
    // duplicate groups whose likeness needs the user's review are unchosen.
    static std::shared_ptr<FolderPreparedResult> fromScan(FolderScanResult result);

    explicit FolderPreparedResult(std::optional<FolderScanResult> result);
    FolderPreparedResult(const FolderPreparedResult&) = delete;
    FolderPreparedResult& operator=(const FolderPreparedResult&) = delete;

    const std::optional<FolderScanResult>& result() const { return result_; }
    // In place, for changes that leave the offered files as they are.
    std::optional<FolderScanResult>& result() { return result_; }
    FolderSelection& selection() { return selection_; }
    const FolderSelection& selection() const { return selection_; }
    // The copies of groups, the photos and the videos the result offers,
    // each place counted.
    std::int64_t offeredItems() const { return offeredItems_; }

private:
    std::optional<FolderScanResult> result_;
    FolderSelection selection_;
    std::int64_t offeredItems_ = 0;
};

}  // namespace tessary

#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CleanRecordKind.h"
#include "core/model/CleanupOutcomeState.h"
#include "core/model/VideoQuality.h"
#include "core/photos/PhotoModels.h"

namespace tessary {

// One step of a Photos cleanup plan: what is done to which assets of one
// category, the bytes those assets take and the bytes the step should free.
struct PhotoActionGroup {
    PhotoFindingKind kind = PhotoFindingKind::exactDuplicate;
    PhotoAction action{};
    std::vector<std::string> ids{};  // in the category's listing order
    std::int64_t bytes = 0;
    std::int64_t estimatedFreedBytes = 0;

    // A plan holds at most one step per category.
    std::string_view id() const { return Json::enumText(kind); }
    // The localization key of the step's title on the confirmation screen.
    std::string_view reviewTitleKey() const;
    bool operator==(const PhotoActionGroup&) const = default;
};

// What one execution of a plan did.
struct PhotoCleanResult {
    std::int64_t freedBytes = 0;
    std::int64_t count = 0;   // assets processed
    std::int64_t failed = 0;  // assets that failed

    CleanupOutcomeState outcome() const { return cleanupOutcomeState(count, failed); }
    bool operator==(const PhotoCleanResult&) const = default;
};

// The figures and the plan of the Photos cleanup, computed from the found
// categories and the one selection of the tool (identifiers with no category
// attached). Pure functions; sums are 64-bit, "rounded" is to the nearest
// integer with halves away from zero.
namespace PhotoCleanupPlan {

// The asset's expected size after its category's action: re-encoded and
// Live photos shrink by the cleaner's saving ratios, others keep their size.
std::int64_t estimatedAfterBytes(const PhotoAsset& asset, PhotoFindingKind kind);

// The size of every listed asset (cluster members, items, videos); a later
// listing of the same identifier wins.
std::map<std::string, std::int64_t, std::less<>> byteSizeByID(const std::vector<PhotoCategoryResult>& categories);
std::int64_t selectedBytes(const std::set<std::string>& selection,
                           const std::map<std::string, std::int64_t, std::less<>>& sizes);

// What the whole category would free: its videos' savings at `quality`, else
// the category's own figure.
std::int64_t reclaimableSize(const PhotoCategoryResult& category, VideoQuality quality);
// The sum of reclaimableSize over the categories.
std::int64_t totalReclaimable(const std::vector<PhotoCategoryResult>& categories, VideoQuality quality);
// What cleaning everything with the default selection would free (blurry
// photos and clusters that need review left out).
std::int64_t defaultReclaimable(const std::vector<PhotoCategoryResult>& categories, VideoQuality quality);

// The default selection of one category with the items flag of opening it.
std::set<std::string> openingSelection(const std::vector<PhotoCategoryResult>& categories, PhotoFindingKind kind);
// The defaults of every category with the items flag of cleaning everything.
std::set<std::string> cleanAllSelection(const std::vector<PhotoCategoryResult>& categories);

// The plan: deleting categories first, the others after, each keeping its
// place among its own; a selected identifier listed by several categories is
// planned once, in the first step that lists it. Categories with nothing
// selected give no step. Video steps compress at `quality`.
std::vector<PhotoActionGroup> build(const std::vector<PhotoCategoryResult>& categories,
                                    const std::set<std::string>& selection, VideoQuality quality);

// The history kind of an executed plan: video when every step compresses
// videos at `quality`, photos otherwise.
CleanRecordKind recordKind(const std::vector<PhotoActionGroup>& groups, VideoQuality quality);

}  // namespace PhotoCleanupPlan
}  // namespace tessary

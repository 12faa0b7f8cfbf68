#pragma once

#include <algorithm>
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
    // The localization key of the step's action ("Delete photos").
    std::string_view reviewTitleKey() const;
    // The plural key of the step's action with its count ("Delete 4 photos"),
    // which the confirmation shows under the category's title.
    std::string_view reviewCountKey() const;
    bool operator==(const PhotoActionGroup&) const = default;
};

// What one execution of a plan did.
struct PhotoCleanResult {
    // What the run saves once the Trash is emptied.
    std::int64_t freedBytes = 0;
    std::int64_t count = 0;   // assets processed
    std::int64_t failed = 0;  // assets that failed
    bool stopped = false;     // the user stopped the run before its end
    // The assets left as they were, by name and with why.
    std::vector<PhotoCleanFailure> failures{};
    // What went to the Trash (the originals the library let go): it takes
    // its space until the Trash is emptied.
    std::int64_t trashedBytes = 0;

    CleanupOutcomeState outcome() const { return cleanupOutcomeState(count, failed); }
    // What left the disk: nothing of what lies in the Trash.
    std::int64_t diskFreedBytes() const { return std::max<std::int64_t>(0, freedBytes - trashedBytes); }
    bool operator==(const PhotoCleanResult&) const = default;
};

// What the user chose, category by category: the identifiers chosen in each
// category that was opened (or filled by a clean-all). A category missing
// from the map has not been decided yet. The same asset listed by two
// categories is chosen in each on its own: ticking a compressible photo for
// re-encoding never puts it up for deletion as a blurry one.
using PhotoChoices = std::map<PhotoFindingKind, std::set<std::string>>;

// The figures and the plan of the Photos cleanup, computed from the found
// categories and the choices made in them. Pure functions; sums are 64-bit,
// "rounded" is to the nearest integer with halves away from zero.
namespace PhotoCleanupPlan {

// What the asset takes on disk: its photo and a Live Photo's video.
std::int64_t onDiskBytes(const PhotoAsset& asset);
// The asset's expected size on disk after its category's action: a
// re-encoded photo shrinks by the cleaner's saving ratio, a Live Photo made
// a still keeps at most its photo's size (its video leaves), others keep
// their size.
std::int64_t estimatedAfterBytes(const PhotoAsset& asset, PhotoFindingKind kind);

// The size on disk of every listed asset (cluster members, items, videos);
// a later listing of the same identifier wins.
std::map<std::string, std::int64_t, std::less<>> byteSizeByID(const std::vector<PhotoCategoryResult>& categories);
// The size of each listed asset's own file as it was found (a photo
// without its Live Photo's video); a later listing wins.
std::map<std::string, std::int64_t, std::less<>> fileSizeByID(const std::vector<PhotoCategoryResult>& categories);
std::int64_t selectedBytes(const std::set<std::string>& selection,
                           const std::map<std::string, std::int64_t, std::less<>>& sizes);

// What the whole category would free: its videos' savings at `quality`, else
// the category's own figure.
std::int64_t reclaimableSize(const PhotoCategoryResult& category, VideoQuality quality);
// The sum of reclaimableSize over the categories.
std::int64_t totalReclaimable(const std::vector<PhotoCategoryResult>& categories, VideoQuality quality);
// What a clean-all would free: the estimated total of the plan of
// cleanAllChoices, so that the figure offered is the review's total.
std::int64_t defaultReclaimable(const std::vector<PhotoCategoryResult>& categories, const PhotoChoices& made,
                                VideoQuality quality);

// The default selection of one category with the items flag of opening it.
std::set<std::string> openingSelection(const std::vector<PhotoCategoryResult>& categories, PhotoFindingKind kind);
// The choices of a clean-all: what the user chose in the categories already
// decided, the defaults of cleaning everything in the others (blurry photos
// and clusters that need review never among them).
PhotoChoices cleanAllChoices(const std::vector<PhotoCategoryResult>& categories, const PhotoChoices& made);

// The plan: deleting categories first, the others after, each keeping its
// place among its own; each category acts only on what was chosen in it, and
// an identifier chosen in several categories is planned once, in the first
// step that lists it. A deleting step never takes every member of a cluster:
// when all are chosen, the keeper stays. Categories with nothing chosen give
// no step. Video steps compress at `quality`.
std::vector<PhotoActionGroup> build(const std::vector<PhotoCategoryResult>& categories, const PhotoChoices& choices,
                                    VideoQuality quality);
// The plan's estimated total.
std::int64_t estimatedTotal(const std::vector<PhotoActionGroup>& plan);
// Whether what an action frees is a prediction: everything but a deletion,
// whose files free their own size.
bool freesAnEstimate(const PhotoAction& action);
// Whether a plan's total holds a prediction.
bool freesAnEstimate(const std::vector<PhotoActionGroup>& plan);

// The categories as they are once the assets in `gone` have left the
// library: those assets leave every list, a cluster with fewer than two
// members left goes, its figure is recounted from the members left (a keeper
// that went hands over to the largest member left), and a category with
// nothing left goes. The order of what stays is kept.
std::vector<PhotoCategoryResult> withoutAssets(std::vector<PhotoCategoryResult> categories,
                                               const std::set<std::string>& gone);
// The choices with the identifiers in `gone` dropped; decided categories stay decided.
PhotoChoices withoutAssets(PhotoChoices choices, const std::set<std::string>& gone);

// The history kind of an executed plan: video when every step compresses
// videos at `quality`, photos otherwise.
CleanRecordKind recordKind(const std::vector<PhotoActionGroup>& groups, VideoQuality quality);

}  // namespace PhotoCleanupPlan
}  // namespace tessary

/*
 * Decides whether one finding may still be removed and sends it to the simulator tool, the Trash
 * or FileCleaner. The checks run in a fixed order, and the first one that fails ends in a refusal.
 * Answers about the live system come through CleanServices; a check or tool that is not set there
 * counts against the item, which then stays in place.
 */
#include "core/clean/DiskCleanWorker.h"

#include <variant>

#include "core/clean/FileCleaner.h"

namespace tessary::DiskCleanWorker {
namespace {

// The stand-in device identifier of the item for the preview simulators.
constexpr std::string_view kPreviewSimulatorsID = "previews";

bool leftoverStillValid(const ScanItem& item, const CleanServices& services) {
    return services.leftoverStillValid && services.leftoverStillValid(item);
}

DiskCleanOutcome refuse(const ScanItem& item, CleanFailure::Reason reason) {
    return DiskCleanOutcome::failed(CleanFailure::make(item, reason));
}

// Takes the path from the refusal, not from the item: an item with extra paths can be turned down
// for one of those, and the failure then names it.
DiskCleanOutcome refuse(const ScanItem& item, const FileCleaner::Refusal& refusal) {
    return DiskCleanOutcome::failed(CleanFailure{.name = item.name, .path = refusal.path, .reason = refusal.reason});
}

FileCleaner::Roots rootsOf(const CleanServices& services) {
    return FileCleaner::Roots{services.environment.home, services.environment.systemRoot};
}

// What a removed desktop app left may be wanted again: it goes to the Trash,
// within the same bounds as a removal, and a Trash that refuses it leaves it
// where it is.
DiskCleanOutcome moveLeftoverToTrash(const ScanItem& item, const CleanServices& services) {
    using Kind = DesktopAppTrash::Outcome::Kind;
    // The move to the Trash does not pass through FileCleaner::clean, which makes this check
    // itself, so it has to be made here.
    if (auto refusal = FileCleaner::floorRefusal(item, rootsOf(services))) return refuse(item, *refusal);
    if (!services.trashLeftover) return refuse(item, CleanFailure::Reason::other);
    switch (services.trashLeftover(item).kind) {
        case Kind::trashed:
            // Size and file count are those of the scan, since nothing is tallied during a move.
            return DiskCleanOutcome::removed(CleanRecordItem{
                .name = item.name,
                .path = item.url.path.string(),
                .size = item.size,
                .method = "trash",
                .fileCount = item.fileCount,
            });
        case Kind::changed:
            return refuse(item, CleanFailure::Reason::changed);
        case Kind::failed:
            break;
    }
    return refuse(item, CleanFailure::Reason::other);
}

}  // namespace

std::optional<SimctlCommand> simctlCommand(const ScanItem& item) {
    if (item.runtimeID) {
        return SimctlCommand{{"runtime", "delete", *item.runtimeID}, "simctl runtime " + *item.runtimeID};
    }
    if (item.deviceID) {
        // This identifier stands for a whole device set, so the command empties the set at the
        // item's path. For a set at /p the arguments are --set /p delete all, while the record
        // shows the fixed text.
        if (*item.deviceID == kPreviewSimulatorsID) {
            return SimctlCommand{{"--set", item.url.path.string(), "delete", "all"},
                                 "simctl --set previews delete all"};
        }
        return SimctlCommand{{"delete", *item.deviceID}, "simctl delete " + *item.deviceID};
    }
    return std::nullopt;
}

DiskCleanOutcome clean(const ScanItem& item, const CleanServices& services) {
    using Reason = CleanFailure::Reason;
    // Must come first: FileCleaner refuses such items too, but the simulator and Trash branches
    // below return without reaching it.
    if (item.readOnly || item.adminCleanup) return refuse(item, Reason::protected_);
    if (item.runningGuard && (!services.guardActive || services.guardActive(*item.runningGuard))) {
        return refuse(item, Reason::busy);
    }
    if (item.launchItemCheck == true &&
        !(services.launchItemBroken && services.launchItemBroken(item.url.path.string()))) {
        return refuse(item, Reason::changed);
    }
    // Returns on success and on failure alike, so a simulator item never falls through to
    // FileCleaner, which refuses items with a runtime or device identifier.
    if (auto command = simctlCommand(item)) {
        if (!services.runSimctl || !services.runSimctl(command->arguments)) return refuse(item, Reason::other);
        return DiskCleanOutcome::removed(CleanRecordItem{
            .name = item.name,
            .path = command->recordText,
            .size = item.size,
            .method = "runtime",
            .fileCount = item.fileCount,
        });
    }
    if (item.leftoverEvidence && !leftoverStillValid(item, services)) {
        return refuse(item, Reason::changed);
    }
    // Must follow the evidence check above, which covers both kinds of leftover. Those without a
    // desktop app kind go on to the permanent removal.
    if (item.leftoverEvidence && item.leftoverEvidence->desktopAppKind) return moveLeftoverToTrash(item, services);
    if (item.keptURL && !(services.duplicateStillIdentical && services.duplicateStillIdentical(item))) {
        return refuse(item, Reason::changed);
    }
    // On success the record carries the bytes and files tallied during the removal, not the
    // numbers of the scan.
    auto removed = FileCleaner::clean(item, rootsOf(services), services.files);
    if (removed) return DiskCleanOutcome::removed(std::move(*removed));
    if (const auto* refusal = std::get_if<FileCleaner::Refusal>(&removed.error())) return refuse(item, *refusal);
    if (const auto* atPath = std::get_if<PathError>(&removed.error())) {
        return DiskCleanOutcome::failed(CleanFailure::classify(item, *atPath));
    }
    // The error holds one of three types, and with the other two handled only the bare cause is
    // left. Another type added to the variant needs its own branch above, or std::get throws here.
    return DiskCleanOutcome::failed(CleanFailure::classify(item, std::get<ErrorCause>(removed.error())));
}

}  // namespace tessary::DiskCleanWorker

#pragma once

#include <cstdint>
#include <string>

#include "core/folder/FolderModels.h"

namespace tessary {

// The texts of the folder tool's progress lines. Counts are written with the
// grouping of the application's language (not the system's), so that a line
// never mixes two languages' number forms. Any thread.
namespace FolderProgressText {

// "Analyzing videos: 1,200 of 3,400" or, while comparing, the clips line.
[[nodiscard]] std::string videoAnalysis(const FolderVideoProgress& progress);
// Files finished of all files of a cleanup run.
[[nodiscard]] std::string workCount(std::int64_t done, std::int64_t total);
// The time left: under a minute (also for not-a-number), whole minutes
// rounded half away from zero and at least one, then hours and minutes.
[[nodiscard]] std::string remaining(double seconds);

}  // namespace FolderProgressText
}  // namespace tessary

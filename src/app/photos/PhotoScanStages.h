#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessary {

// State of one row of the scan progress screen.
enum class StageState { done, active, pending };

// The stages of a library scan as the progress screen lists them, read from
// the localized text of the stage under way. Pure functions of the text and
// the language in force.
namespace PhotoScanStages {

inline constexpr std::array<std::string_view, 6> kKeys = {"photo.scan.screenshots", "photo.scan.duplicates",
                                                          "photo.scan.similar",     "photo.scan.blurry",
                                                          "photo.scan.videos",      "photo.scan.done"};

// Every stage key with its state: the stage whose text is `progressDetail`
// is active (the last one done), those before it done, those after it
// pending; all pending when no stage has that text.
std::vector<std::pair<std::string, StageState>> of(const std::string& progressDetail);

// How far the scan has come by its stages: the share of stages done, plus
// `activeShare` (0 to 1) of the stage under way; 0 when no stage has that
// text.
double fraction(const std::string& progressDetail, double activeShare = 0);

}  // namespace PhotoScanStages
}  // namespace tessary

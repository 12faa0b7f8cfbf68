#pragma once

#include <cstdint>
#include <string>

namespace tessary {

// A byte count as every text shows it, in the language in force: decimal
// units without grouping, "1.5 GB" from 1,000,000,000 bytes up, whole
// megabytes from 1,000,000, whole kilobytes from 1,000, and counts below that
// in bytes with the language's plural rules ("180 bytes"), so that a small
// file never reads as 0 KB. Zero and negative counts read "0 KB": a size
// shown is never negative. The unit is chosen on the exact quotient; an exact
// half rounds to the even neighbour; the decimal separator is the language's.
// Safe on any thread.
std::string formatBytes(std::int64_t bytes);

// A size that is an estimate, not a measure, marked as such ("about 6 MB");
// negative counts as zero.
std::string formatEstimatedBytes(std::int64_t bytes);

// The size of a file after it gives up `saving` bytes: never below zero,
// and never above the size (a negative saving saves nothing).
std::int64_t bytesAfterSaving(std::int64_t size, std::int64_t saving);

// Whole gigabytes ("512 GB"); negative counts as zero.
std::string formatGB(std::int64_t bytes);

}  // namespace tessary

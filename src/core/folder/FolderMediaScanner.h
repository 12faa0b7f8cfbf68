#pragma once

#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/folder/FolderModels.h"

namespace tessary {

// The first stage of a folder scan: lists the photos and videos below a
// folder and marks Live Photo pairs. Never follows a symbolic link (a link
// to a photo is not listed, a linked folder not entered), lists no hidden
// entry and enters no hidden folder or package. Runs on the calling thread;
// stops early when the token asks (what was listed so far is returned).
namespace FolderMediaScanner {

// Never fails: a root that cannot be read gives the empty inventory, an
// entry that cannot be read is left out.
[[nodiscard]] FolderInventory inventory(const std::string& root, std::stop_token stop = {});

// Photos and videos of one folder whose names agree but for the last
// extension (compared lower-cased) form a pair: every such photo and video.
[[nodiscard]] std::set<std::string> livePairURLs(const std::vector<FolderMediaFile>& files);

}  // namespace FolderMediaScanner
}  // namespace tessary

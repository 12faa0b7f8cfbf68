#pragma once

#include <string_view>

#include "Command.h"
#include "core/photos/PhotoFolderLibrary.h"

namespace tessary::cli {

// "photos videos", "photos slim", "photos video-duplicates" and
// "photos compress-videos": the video engines of the Photos cleanup over a
// library folder.
bool isPhotoVideoVerb(std::string_view verb);
int runPhotoVideoVerb(const Args& args, PhotoFolderLibrary& library);

}  // namespace tessary::cli

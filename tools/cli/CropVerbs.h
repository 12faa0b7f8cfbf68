#pragma once

#include "Command.h"

namespace tessary::cli {

// "crop detect FILE": black-bar detection of one video.
int runCropDetect(const Args& args);
// "crop batch DIR [--export]": the folder crop session; --export also crops
// every candidate beside its source.
int runCropBatch(const Args& args);

}  // namespace tessary::cli

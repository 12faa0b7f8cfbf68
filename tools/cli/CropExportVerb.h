#pragma once

#include "Command.h"

namespace tessary::cli {

// "crop export FILE --insets T,L,B,R OUT": the crop exporter.
int runCropExport(const Args& args);

}  // namespace tessary::cli

#include <string>

#include "Command.h"
#include "CropVerbs.h"

namespace tessary::cli {
namespace {

int run(const Args& args) {
    const auto& words = args.positional();
    if (words.empty()) return fail("crop needs a verb (detect, batch)");
    if (words.front() == "detect") return runCropDetect(args);
    if (words.front() == "batch") return runCropBatch(args);
    return fail("unknown crop verb " + words.front());
}

const Registrar kCrop{Command{"crop",
                              "crop detect FILE | crop batch DIR [--export]",
                              "Finds black bars in a video, or in every video of a folder and crops them.",
                              {"--export"},
                              run}};

}  // namespace
}  // namespace tessary::cli

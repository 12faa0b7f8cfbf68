#include <string>

#include "Command.h"
#include "CropExportVerb.h"

namespace tessary::cli {
namespace {

int run(const Args& args) {
    const auto& words = args.positional();
    if (words.empty()) return fail("crop needs a verb (export)");
    if (words.front() == "export") return runCropExport(args);
    return fail("unknown crop verb " + words.front());
}

const Registrar kCrop{Command{"crop",
                              "crop export FILE --insets T,L,B,R OUT [--threads N] [--speed PRESET]",
                              "Writes a cropped copy of a video; insets are fractions of the shown picture.",
                              {},
                              run}};

}  // namespace
}  // namespace tessary::cli

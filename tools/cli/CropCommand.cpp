/*
 * Registers the crop subcommand during static initialization and picks its handler by the first
 * positional word.
 */
#include <string>

#include "Command.h"
#include "CropExportVerb.h"
#include "CropVerbs.h"

namespace tessary::cli {
namespace {

int runCrop(const Args& args) {
    const auto& words = args.positional();
    // The verb stays at index 0 of the words, so the handlers read their operands from index 1.
    if (words.empty()) return fail("crop needs a verb (detect, export, batch)");
    if (words.front() == "detect") return runCropDetect(args);
    if (words.front() == "export") return runCropExport(args);
    if (words.front() == "batch") return runCropBatch(args);
    return fail("unknown crop verb " + words.front());
}

// Naming --export as boolean keeps a folder that follows it a positional word.
const Registrar kCrop{
    Command{"crop",
            "crop detect FILE | crop export FILE --insets T,L,B,R OUT [--threads N] [--speed PRESET] | "
            "crop batch DIR [--export]",
            "Finds black bars in a video, writes a cropped copy (insets are fractions of the shown picture), or "
            "does both for every video of a folder.",
            {"--export"},
            runCrop}};

}  // namespace
}  // namespace tessary::cli

// tessary-clip-patch: the clip patchers for the test-media fixture step.
//   tessary-clip-patch rotate FILE DEGREES
//   tessary-clip-patch empty-pps SOURCE DESTINATION
//   tessary-clip-patch avi-rename-index FILE
//   tessary-clip-patch avi-absolute-index FILE
//   tessary-clip-patch damage-video FILE POSITION...
//   tessary-clip-patch scramble-video FILE POSITION...
//   tessary-clip-patch cut-media-data SOURCE DESTINATION
//   tessary-clip-patch cut-before-movie SOURCE DESTINATION
//   tessary-clip-patch remove-movie SOURCE DESTINATION
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "support/media/ClipPatcher.h"

// Picks a patcher by verb and argument count together. The count includes the program's own name,
// so "rotate FILE DEGREES" needs an argc of 4, and a known verb with a wrong count falls through
// to the usage text. The exit status tells the caller what happened: 0 when the patcher returned,
// 1 when something threw, 2 when the call matched no form.
int main(int argc, char** argv) {
    using namespace tessary::test;
    try {
        // Without an argument the verb is empty, matches no branch and ends in the usage text.
        const std::string verb = argc > 1 ? argv[1] : "";
        if (verb == "rotate" && argc == 4) {
            setRotation(argv[2], std::stoi(argv[3]));
        } else if (verb == "add-clap" && argc == 4) {
            addCleanAperture(argv[2], argv[3]);
        } else if (verb == "empty-pps" && argc == 4) {
            emptyPpsArray(argv[2], argv[3]);
        } else if (verb == "avi-rename-index" && argc == 3) {
            renameAviIndex(argv[2]);
        } else if (verb == "avi-absolute-index" && argc == 3) {
            makeAviIndexAbsolute(argv[2]);
        } else if (verb == "cut-media-data" && argc == 4) {
            cutInsideMediaData(argv[2], argv[3]);
        } else if (verb == "cut-before-movie" && argc == 4) {
            cutBeforeMovieBox(argv[2], argv[3]);
        } else if (verb == "remove-movie" && argc == 4) {
            removeMovieBox(argv[2], argv[3]);
        } else if (verb == "damage-video" && argc >= 4) {
            // The branch asks for an argc of at least 4, so the list gets at least one position:
            // "damage-video clip.mp4 3 7" has an argc of 5 and gives 3 and 7.
            std::vector<int> positions;
            for (int i = 3; i < argc; ++i) positions.push_back(std::stoi(argv[i]));
            damageSamples(argv[2], ClipStream::video, positions);
        } else if (verb == "scramble-video" && argc >= 4) {
            std::vector<int> positions;
            for (int i = 3; i < argc; ++i) positions.push_back(std::stoi(argv[i]));
            scrambleVideoSamples(argv[2], positions, 16);
        } else {
            std::cerr << "usage: tessary-clip-patch rotate FILE DEGREES | empty-pps SRC DST | add-clap SRC DST | "
                         "avi-rename-index FILE | avi-absolute-index FILE | damage-video FILE POSITION... | "
                         "scramble-video FILE POSITION... | cut-media-data SRC DST | cut-before-movie SRC DST | "
                         "remove-movie SRC DST\n";
            return 2;
        }
    } catch (const std::exception& e) {
        // std::stoi throws on a word that does not start with a number, so such a DEGREES or
        // POSITION ends here, as do exceptions from the patchers.
        std::cerr << "tessary-clip-patch: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

/*
 * Makes the test clips by running ffmpeg and hands out their paths. The first request in a process
 * looks for a finished folder under the media directory; if there is none, the clips are encoded
 * in a scratch folder that is then renamed into place. Three pans are encoded in parallel, and the
 * copies are derived from the first once all pans are done. Errors travel as text, empty meaning
 * success, until the functions called by tests turn them into a gtest expectation.
 */
#include "support/media/CopiedFootage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <future>

#include "platform/ProcessRunner.h"

namespace tessary::test {
namespace {

namespace fs = std::filesystem;

// An empty text when FFmpeg succeeded, else why it failed.
std::string ffmpeg(std::vector<std::string> arguments) {
    ProcessRunner::Request request;
    request.executable = "ffmpeg";
    // With "-v error" the standard error text holds little but the reason for a failure, which is
    // what gets returned. "-y" and "-nostdin" keep ffmpeg from waiting for an answer.
    request.arguments = {"-nostdin", "-hide_banner", "-v", "error", "-y"};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.timeout = std::chrono::minutes(5);
    const auto result = ProcessRunner::run(request);
    if (!result) return "ffmpeg did not run";
    if (!result->succeeded()) return "ffmpeg failed: " + result->standardError;
    return {};
}

// A 12 s pan of 640 x 360 across `photo` (scaled to 1280 wide) at 25 fps:
// the photograph is decoded once and the loop filter repeats it.
std::vector<std::string> pan(const fs::path& photo, const fs::path& out, int dx, int dy) {
    // One picture plus 299 repeats gives 300, which is 12 s at 25 fps. The window moves dx and dy
    // pixels a second: with 40 and 20, the last picture (n = 299) sits at x = 478, y = 239, inside
    // the 640 and 360 pixels of slack that 1280x720 leaves around 640x360. Larger steps could
    // reach the edge and stop the motion.
    const std::string filter =
        "scale=1280:-2,crop=1280:720,format=yuv420p,loop=loop=299:size=1:start=0,"
        "setpts=N/25/TB,crop=640:360:x='n*" +
        std::to_string(dx) + "/25':y='n*" + std::to_string(dy) + "/25'";
    return {"-i",      photo.string(), "-vf", filter, "-r",       "25", "-c:v",      "libx264",
            "-preset", "veryfast",     "-g",  "250",  "-threads", "1",  out.string()};
}

struct Made {
    CopiedFootage footage;
    std::string failure;
};

CopiedFootage footageIn(const fs::path& d) {
    // Only builds paths and touches no file. makeIn() addresses the copies by index, so their
    // order here must match the commands there.
    CopiedFootage f;
    f.folder = d;
    f.copies = {d / "original.mp4", d / "stream-copy.ts", d / "stream-copy.m2ts", d / "reencoded-854.ts",
                d / "copy-640.webm"};
    f.others = {d / "other-a.mp4", d / "other-b.mp4"};
    return f;
}

// Makes the footage in `d`.
Made makeIn(const fs::path& d) {
    Made made;
    const fs::path photos = footagePhotographs();
    made.footage = footageIn(d);
    auto& f = made.footage;
    // Waits for every run even after one has failed, and keeps the text of the last failure.
    const auto all = [](std::vector<std::future<std::string>>& runs) {
        std::string failure;
        for (auto& r : runs)
            if (auto why = r.get(); !why.empty()) failure = why;
        return failure;
    };
    // The three pans side by side, then the copies of the first.
    std::vector<std::future<std::string>> pans;
    pans.push_back(std::async(std::launch::async, ffmpeg, pan(photos / "Dune.jpg", f.copies[0], 40, 20)));
    pans.push_back(std::async(std::launch::async, ffmpeg, pan(photos / "Storm.jpg", f.others[0], 40, 20)));
    pans.push_back(std::async(std::launch::async, ffmpeg, pan(photos / "Wood.jpg", f.others[1], 40, 20)));
    made.failure = all(pans);
    // Every copy reads original.mp4, so none may start before the pans have finished well.
    if (!made.failure.empty()) return made;
    const std::string original = f.copies[0].string();
    std::vector<std::future<std::string>> copies;
    copies.push_back(
        std::async(std::launch::async, ffmpeg,
                   std::vector<std::string>{"-i", original, "-c", "copy", "-f", "mpegts", f.copies[1].string()}));
    copies.push_back(std::async(std::launch::async, ffmpeg,
                                std::vector<std::string>{"-i", original, "-c", "copy", "-f", "mpegts",
                                                         "-mpegts_m2ts_mode", "1", f.copies[2].string()}));
    copies.push_back(std::async(std::launch::async, ffmpeg,
                                std::vector<std::string>{"-i", original, "-vf", "scale=854:-2", "-c:v", "libx264",
                                                         "-preset", "ultrafast", "-g", "250", "-threads", "1", "-f",
                                                         "mpegts", "-output_ts_offset", "5", f.copies[3].string()}));
    copies.push_back(std::async(
        std::launch::async, ffmpeg,
        std::vector<std::string>{"-i", original, "-vf", "scale=640:-2", "-c:v", "libvpx-vp9", "-deadline", "realtime",
                                 "-cpu-used", "8", "-b:v", "300k", "-threads", "1", f.copies[4].string()}));
    made.failure = all(copies);
    return made;
}

// The footage is made once for the build, in the test media's folder
// (beside the clips of the fixture step), by whichever test process comes
// first: it is made in a folder of its own and renamed into place, so a
// process running alongside never sees half of it.
Made make() {
    const char* media = std::getenv("TESSARY_TEST_MEDIA");
    const fs::path base = media != nullptr && *media != '\0' ? fs::path(media) : fs::path(TESSARY_TEST_MEDIA_DIR);
    const fs::path final = base / "copied-footage-1";
    // A missing or unreadable file counts as incomplete instead of throwing, and so does an empty
    // one.
    const auto complete = [](const CopiedFootage& f) {
        const auto files = f.all();
        return std::all_of(files.begin(), files.end(), [](const fs::path& p) {
            std::error_code e;
            const auto size = fs::file_size(p, e);
            return !e && size > 0;
        });
    };
    std::error_code ec;
    // An existing folder is used or reported, not rebuilt: if a clip is missing, this fails until
    // the folder is removed.
    if (fs::is_directory(final, ec)) {
        Made made{footageIn(final), {}};
        if (complete(made.footage)) return made;
        made.failure = "incomplete footage in " + final.string();
        return made;
    }
    fs::create_directories(base, ec);
    // The process id keeps parallel processes apart, and sharing the parent folder with the final
    // name lets a plain rename move it. Leftovers under the same id are cleared first.
    const fs::path scratch = base / ("copied-footage-1." + std::to_string(::getpid()));
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch, ec);
    Made made = makeIn(scratch);
    if (!made.failure.empty()) {
        fs::remove_all(scratch, ec);
        return made;
    }
    // Another process may have put its footage in place first.
    fs::rename(scratch, final, ec);
    // The rename fails when the target already holds files, so the later process drops its own
    // footage and uses what is there.
    if (ec) fs::remove_all(scratch, ec);
    // The paths in `made` still point into the scratch folder, so they are built anew for the
    // final one.
    return Made{footageIn(final), {}};
}

}  // namespace

std::vector<fs::path> CopiedFootage::all() const {
    std::vector<fs::path> out = copies;
    out.insert(out.end(), others.begin(), others.end());
    return out;
}

std::vector<std::string> CopiedFootage::names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(fs::path(p).filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

fs::path footagePhotographs() {
    const fs::path dir = "/usr/share/backgrounds/mate/nature";
    // One missing photograph is enough for an empty result, since each pan needs its own.
    for (const char* name : {"Dune.jpg", "Storm.jpg", "Wood.jpg"})
        if (!fs::is_regular_file(dir / name)) return {};
    return dir;
}

const CopiedFootage& copiedFootage() {
    // Built once per process; a failure is kept too, so each later call reports it again without
    // another attempt.
    static const Made made = make();
    EXPECT_EQ(made.failure, "");
    return made.footage;
}

// `dir` must exist. Files are placed flat by name, so two inputs with the same file name end up as
// one file.
std::vector<fs::path> copyFilesInto(const std::vector<fs::path>& files, const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& f : files) {
        fs::copy_file(f, dir / f.filename(), fs::copy_options::overwrite_existing);
        out.push_back(dir / f.filename());
    }
    return out;
}

fs::path makeKeyframelessStream(const fs::path& dir) {
    const fs::path out = dir / "keyframeless.ts";
    // The infinite keyframe interval with scene cuts off leaves the first picture as the only IDR,
    // and the bitstream filter drops its slices (NAL type 5) after encoding.
    EXPECT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=20", "-c:v", "libx264", "-preset",
                      "ultrafast", "-x264-params", "keyint=infinite:scenecut=0", "-threads", "1", "-bsf:v",
                      "filter_units=remove_types=5", "-f", "mpegts", out.string()}),
              "");
    return out;
}

}  // namespace tessary::test

/*
 * Runs whole exports on clips copied into a temporary folder and judges them from outside, by
 * reading the finished file back with ffprobe, a packet reader and a small box walker. Refusals
 * and failures are judged by the error returned and by what is left in the folder. The progress
 * callback doubles as a hook into a running export: at the value 0.92 the copy is encoded but not
 * yet checked, and several tests stop, spoil or age things at that moment. Those tests therefore
 * depend on the exact progress steps, which the first test pins down.
 */
#include "core/crop/VideoCropExporter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <vector>

#include "core/i18n/Localization.h"
#include "core/media/ScratchSpace.h"
#include "core/media/VideoFileSnapshot.h"
#include "nlohmann/json.hpp"
#include "platform/ProcessRunner.h"
#include "platform/media/MediaInput.h"
#include "support/TempDir.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoCropExporterTest {

namespace fs = std::filesystem;
using Kind = VideoCropError::Kind;
using nlohmann::json;
using test::TempDir;

// The ultrafast preset trades compression for speed, which suits these tests because none of them
// looks at file size or picture quality.
VideoCropExporter::Options quick() {
    VideoCropExporter::Options options;
    options.lane = {2, "ultrafast"};
    return options;
}

// What ffprobe says of the streams and the container.
json probe(const fs::path& file) {
    // A failed run is recorded as a test failure but does not end the test, as EXPECT only
    // reports. The caller then gets an empty object if ffprobe gave no result, or a discarded
    // value if its output is not JSON, since parsing is told not to throw.
    ProcessRunner::Request request;
    request.executable = "ffprobe";
    request.arguments = {"-v",
                         "error",
                         "-show_entries",
                         "stream=codec_type,codec_name,codec_tag_string,profile,width,height,has_b_frames,pix_fmt,"
                         "color_transfer:stream_side_data=rotation:format=duration:format_tags=creation_time",
                         "-of",
                         "json",
                         file.string()};
    const auto result = ProcessRunner::run(request);
    EXPECT_TRUE(result && result->succeeded()) << file;
    if (!result) return json::object();
    return json::parse(result->standardOutput, nullptr, false);
}

// Returns the first stream of that type. Without one the result is an empty object, so the
// callers' value() lookups fall back to their defaults and the comparison fails instead of
// throwing.
json streamOf(const json& probed, const std::string& type) {
    for (const auto& s : probed.value("streams", json::array())) {
        if (s.value("codec_type", "") == type) return s;
    }
    return json::object();
}

// ffprobe gives the duration as a string. If it is absent, "nan" is parsed instead, and since
// every ordered comparison with NaN is false, the tolerance check fails rather than passing by
// chance.
double durationOf(const json& probed) { return std::stod(probed["format"].value("duration", "nan")); }

// The bytes of every packet of the file's sound tracks, in file order.
std::vector<std::vector<std::uint8_t>> audioPackets(const fs::path& file) {
    auto input = MediaInput::open(file);
    EXPECT_TRUE(input) << file;
    std::vector<std::vector<std::uint8_t>> packets;
    if (!input) return packets;
    std::vector<int> audio;
    for (const auto& s : input->streams()) {
        if (s.kind == MediaKind::audio) audio.push_back(s.index);
    }
    // Packets are still filtered by index below, so the result holds sound only, even if the
    // reader returns packets of other streams.
    input->selectStreams(audio);
    MediaPacket packet;
    while (input->readPacket(packet) == MediaInput::ReadResult::packet) {
        if (std::ranges::find(audio, packet.streamIndex()) == audio.end()) continue;
        // The bytes are copied out because the same packet object is filled again on the next
        // round.
        packets.emplace_back(packet.data().begin(), packet.data().end());
    }
    return packets;
}

// Looks at direct children only and returns bare names, so callers join them to the folder again.
// An empty result after an export means that it cleaned up after itself.
std::vector<std::string> scratchIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(VideoCropExporter::kScratchPrefix)) names.push_back(name);
    }
    return names;
}

// Counts names, not targets, so a dangling link counts as one entry too. Comparing the count
// before and after shows that a refused export left nothing behind.
std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(VideoCropExporter, LetterboxedClipBecomesAnH264HighCopyOfThePictureWithTheSoundUntouched) {
    TempDir dir;
    const fs::path source = test::copyClip(dir, "letterbox-1080p.mp4");
    const fs::path out = dir / "letterbox-cropped.mp4";
    std::vector<double> progress;
    // 0.13 of 1080 is 140.4 lines; the expected height of 800 means that 140 are cut at the top
    // and 140 at the bottom.
    const auto exported = VideoCropExporter::exportCrop(
        source, out, {.top = 0.13, .bottom = 0.13}, [&progress](double f) { progress.push_back(f); }, {}, quick());
    ASSERT_TRUE(exported) << exported.error().message();

    const json probed = probe(out);
    const json video = streamOf(probed, "video");
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(video.value("profile", ""), "High");
    EXPECT_EQ(video.value("width", 0), 1920);
    EXPECT_EQ(video.value("height", 0), 800);
    EXPECT_EQ(video.value("has_b_frames", -1), 0);
    // The durations need not match exactly; a quarter of a second either way is accepted.
    EXPECT_LE(std::abs(durationOf(probed) - durationOf(probe(source))), 0.25);
    EXPECT_EQ(streamOf(probed, "audio").value("codec_name", ""), "aac");
    const auto sourceSound = audioPackets(source);
    EXPECT_FALSE(sourceSound.empty());
    // Equal packets, byte for byte and in the same order, show that the sound was copied and not
    // encoded again, which the codec name alone could not tell.
    EXPECT_EQ(audioPackets(out), sourceSound);

    EXPECT_TRUE(scratchIn(dir.path()).empty());
    // Encoding up to 0.9 in rising steps, then 0.92, then 1.0.
    ASSERT_GE(progress.size(), 3U);
    // Equal neighbours are allowed here: progress may stand still but must not fall.
    EXPECT_TRUE(std::ranges::is_sorted(progress));
    EXPECT_EQ(progress[progress.size() - 2], 0.92);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_LE(progress[progress.size() - 3], 0.9);
}

// A copy kept beside its original is no less private than the original:
// it is written with the original's permission bits, whatever the umask.
TEST(VideoCropExporter, TheCopyKeepsTheOriginalsPermissionBits) {
    TempDir dir;
    const fs::path source = test::copyClip(dir, "letterbox-720p.mp4");
    // No fixed mode could pass all three rounds. Under the common umask of 022 a newly created
    // file would get 0644 and miss the first two, while a temporary file created as 0600 would
    // miss the first and the last.
    for (const mode_t mode : {mode_t{0640}, mode_t{0600}, mode_t{0644}}) {
        ASSERT_EQ(::chmod(source.c_str(), mode), 0);
        // The mode is printed in decimal, so 0640 gives cropped-416.mp4; each round needs its own
        // name because an existing destination is refused.
        const fs::path out = dir / ("cropped-" + std::to_string(mode) + ".mp4");
        const auto exported =
            VideoCropExporter::exportCrop(source, out, {.top = 0.128, .bottom = 0.128}, {}, {}, quick());
        ASSERT_TRUE(exported) << exported.error().message();
        struct stat st {};
        ASSERT_EQ(::lstat(out.c_str(), &st), 0);
        // The mask drops the file type and keeps the permission, set-id and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
    EXPECT_TRUE(scratchIn(dir.path()).empty());
}

TEST(VideoCropExporter, RotatedSourceIsCroppedOnItsShownPictureAndKeepsItsTurn) {
    // rotated.mp4 is 320x180, shown turned a quarter clockwise (180x320):
    // a tenth off the shown top and bottom leaves 180x256 shown.
    TempDir dir;
    const fs::path source = test::copyClip(dir, "rotated.mp4");
    const fs::path out = dir / "rotated-cropped.mp4";
    const auto exported = VideoCropExporter::exportCrop(source, out, {.top = 0.1, .bottom = 0.1}, {}, {}, quick());
    ASSERT_TRUE(exported) << exported.error().message();
    // The stored picture lies on its side, so the shown top and bottom are its left and right
    // edges: 320 less 32 on each side is 256, and the stored height stays 180.
    const json video = streamOf(probe(out), "video");
    EXPECT_EQ(video.value("width", 0), 256);
    EXPECT_EQ(video.value("height", 0), 180);
    ASSERT_TRUE(video.contains("side_data_list"));
    // ffprobe counts counterclockwise as positive, so a quarter turn clockwise reads as -90.
    EXPECT_EQ(video["side_data_list"][0].value("rotation", 0), -90);
}

TEST(VideoCropExporter, HlgSourceIsWrittenAsHevcMain10KeepingHlgAndTheCreationDate) {
    TempDir dir;
    const fs::path source = test::copyClip(dir, "hlg.mp4");
    const fs::path out = dir / "hlg-cropped.mp4";
    const auto exported = VideoCropExporter::exportCrop(
        source, out, {.left = 0.1, .right = 0.1, .top = 0.1, .bottom = 0.1}, {}, {}, quick());
    ASSERT_TRUE(exported) << exported.error().message();
    const json probed = probe(out);
    const json video = streamOf(probed, "video");
    EXPECT_EQ(video.value("codec_name", ""), "hevc");
    EXPECT_EQ(video.value("codec_tag_string", ""), "hvc1");
    EXPECT_EQ(video.value("profile", ""), "Main 10");
    EXPECT_EQ(video.value("pix_fmt", ""), "yuv420p10le");
    EXPECT_EQ(video.value("color_transfer", ""), "arib-std-b67");
    EXPECT_EQ(video.value("width", 0), 256);
    EXPECT_EQ(video.value("height", 0), 144);
    // The first 19 characters run to the seconds; the fraction and time zone that may follow are
    // left out of the comparison.
    EXPECT_EQ(probed["format"]["tags"].value("creation_time", "").substr(0, 19), "2024-05-01T10:00:00");
}

TEST(VideoCropExporter, ExistingDestinationOrTheSourceItselfIsRefusedAndLeftUntouched) {
    TempDir dir;
    const fs::path source = test::copyClip(dir, "h264-aac.mp4");
    const fs::path existing = dir.write("taken.mp4", "keep me");
    const auto before = VideoFileSnapshot::capture(existing);
    fs::create_symlink(source, dir / "link.mp4");
    // This link has no target, so a check that follows links would find nothing there although the
    // name is taken.
    fs::create_symlink(dir / "nowhere.mp4", dir / "dangling.mp4");
    for (const fs::path& destination : {existing, source, dir / "link.mp4", dir / "dangling.mp4"}) {
        const auto exported = VideoCropExporter::exportCrop(source, destination, {.top = 0.1}, {}, {}, quick());
        ASSERT_FALSE(exported) << destination;
        EXPECT_EQ(exported.error().kind, Kind::destinationExists) << destination;
    }
    EXPECT_EQ(VideoFileSnapshot::capture(existing), before);
    EXPECT_EQ(test::readFile(existing), "keep me");
    // The source, the taken file and the two links are all there is: no copy and no scratch was
    // added.
    EXPECT_EQ(entriesIn(dir.path()), 4U);
}

// A destination name too long for the file system is no existing file: the
// export fails with that error and says so in its own words, writing
// nothing.
TEST(VideoCropExporter, ADestinationNameTooLongIsReportedAsSuch) {
    TempDir dir;
    const fs::path source = test::copyClip(dir, "h264-aac.mp4");
    const std::size_t entries = entriesIn(dir.path());
    // The name is 304 bytes long, above the 255 that common file systems allow for one name.
    const auto exported =
        VideoCropExporter::exportCrop(source, dir / (std::string(300, 'n') + ".mp4"), {.top = 0.1}, {}, {}, quick());
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error().kind, Kind::failed);
    // This has to stop the test when it fails, because the next line reads through the optional
    // system error.
    ASSERT_TRUE(exported.error().error);
    EXPECT_EQ(exported.error().error->code, ENAMETOOLONG);
    EXPECT_EQ(exported.error().message(), L("video.repair.error.nameTooLong"));
    EXPECT_NE(exported.error().message(), VideoCropError::of(Kind::destinationExists).message());
    EXPECT_EQ(entriesIn(dir.path()), entries);
}

TEST(VideoCropExporter, RefusedInputsWriteNothing) {
    TempDir dir;
    const fs::path pcm = test::copyClip(dir, "pcm6.mov");
    const fs::path twoTracks = test::copyClip(dir, "two-tracks.mp4");
    const fs::path plain = test::copyClip(dir, "h264-aac.mp4");
    const fs::path text = dir.write("not-a-video.mp4", "hello");
    struct Case {
        fs::path source;
        VideoCropInsets insets;
    };
    // Each row has one reason to be refused, and all share one error kind, even the missing file.
    // In the fourth row 0.45 from each side would leave a tenth of the width.
    const std::vector<Case> cases{
        {pcm, {.top = 0.1, .bottom = 0.1}},      // six channels of PCM cannot be carried
        {twoTracks, {.top = 0.1}},               // not exactly one video track
        {plain, {}},                             // no crop
        {plain, {.left = 0.45, .right = 0.45}},  // no rectangle left
        {text, {.top = 0.1}},                    // no video at all
        {dir / "missing.mp4", {.top = 0.1}},     // nothing there
    };
    // Counted after the clips are in place, so any later difference comes from an export.
    const std::size_t entries = entriesIn(dir.path());
    for (const auto& c : cases) {
        const auto exported = VideoCropExporter::exportCrop(c.source, dir / "out.mp4", c.insets, {}, {}, quick());
        ASSERT_FALSE(exported) << c.source;
        EXPECT_EQ(exported.error().kind, Kind::unsupported) << c.source;
        EXPECT_EQ(entriesIn(dir.path()), entries) << c.source;
    }
}

// What the detector refuses the exporter refuses too, for the same reason.
TEST(VideoCropExporter, PixelsThatAreNotSquareAndACleanApertureAreRefusedWithTheirReason) {
    TempDir dir;
    const struct {
        const char* clip;
        VideoCropError::Refusal why;
    } cases[] = {
        {"letterbox-720p-sar.mp4", VideoCropError::Refusal::pixelAspect},
        {"letterbox-720p-clap.mp4", VideoCropError::Refusal::cleanAperture},
    };
    for (const auto& c : cases) {
        const fs::path source = test::copyClip(dir, c.clip);
        // Counted anew in each round, because every round copies another clip into the folder.
        const std::size_t entries = entriesIn(dir.path());
        const auto exported =
            VideoCropExporter::exportCrop(source, dir / "out.mp4", {.top = 0.125, .bottom = 0.13}, {}, {}, quick());
        ASSERT_FALSE(exported) << c.clip;
        // Compares the whole error, so a refusal for a different reason fails the test as well.
        EXPECT_EQ(exported.error(), VideoCropError::refused(c.why)) << c.clip;
        EXPECT_EQ(entriesIn(dir.path()), entries) << c.clip;
    }
}

TEST(VideoCropExporter, StopWhileEncodingOrCheckingLeavesNoScratchAndNoCopy) {
    TempDir dir;
    const fs::path source = test::copyClip(dir, "letterbox-1080p.mp4");
    // Once during the encoding, once during the check that follows it.
    for (const double stopAt : {0.3, 0.92}) {
        // A stop request cannot be taken back, so each round needs a fresh source; a shared one
        // would cancel the second export before it began.
        std::stop_source stopper;
        const fs::path out = dir / "stopped.mp4";
        const auto exported = VideoCropExporter::exportCrop(
            source, out, {.top = 0.13, .bottom = 0.13},
            [&stopper, stopAt](double f) {
                // Encoding reports need not land on 0.3 exactly, hence the comparison with >=.
                // With 0.92 the whole encoding gets through, as its steps end at 0.9 or below.
                if (f >= stopAt) stopper.request_stop();
            },
            stopper.get_token(), quick());
        ASSERT_FALSE(exported) << stopAt;
        EXPECT_EQ(exported.error().kind, Kind::cancelled) << stopAt;
        EXPECT_FALSE(fs::exists(out)) << stopAt;
        EXPECT_TRUE(scratchIn(dir.path()).empty()) << stopAt;
    }
}

// A copy spoiled between its encoding and its check is refused: no copy at
// the destination, no scratch left.
TEST(VideoCropExporter, ACopyThatFailsItsCheckIsRefused) {
    TempDir dir;
    const fs::path source = test::copyClip(dir, "letterbox-1080p.mp4");
    const fs::path out = dir / "spoiled.mp4";
    int spoiled = 0;
    const auto exported = VideoCropExporter::exportCrop(
        source, out, {.top = 0.13, .bottom = 0.13},
        [&](double f) {
            if (f != 0.92) return;
            // The copy lies in the export's private scratch folder.
            for (const auto& folder : scratchIn(dir.path())) {
                for (const auto& file : fs::directory_iterator(dir / folder)) {
                    // Opened without truncating, so the file keeps its length and only its first
                    // 64 bytes, where its opening box header lies, turn to zeros.
                    const int fd = ::open(file.path().c_str(), O_WRONLY);
                    // A failed ASSERT inside the callback returns from the callback only; the
                    // export itself goes on.
                    ASSERT_GE(fd, 0);
                    const std::vector<char> zeros(64, 0);
                    EXPECT_EQ(::pwrite(fd, zeros.data(), zeros.size(), 0), 64);
                    ::close(fd);
                    ++spoiled;
                }
            }
        },
        {}, quick());
    // Shows that the hook ran and met exactly one file. Without this, a changed progress value
    // would leave the copy intact and the failure below would be hard to explain.
    EXPECT_EQ(spoiled, 1);
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error().kind, Kind::validation);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(scratchIn(dir.path()).empty());
}

TEST(VideoCropExporter, SourceChangedDuringTheExportFailsWithoutACopy) {
    TempDir dir;
    const fs::path source = test::copyClip(dir, "h264-aac.mp4");
    const fs::path out = dir / "changed.mp4";
    bool touched = false;
    const auto exported = VideoCropExporter::exportCrop(
        source, out, {.top = 0.1},
        [&](double) {
            // Only the first report changes the source, so the change falls after the export has
            // begun.
            if (touched) return;
            touched = true;
            // Only the modification time moves; UTIME_OMIT keeps the access time, and the contents
            // stay the same. The export must therefore notice the change from the file's metadata.
            const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
        },
        {}, quick());
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error().kind, Kind::sourceChanged);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(scratchIn(dir.path()).empty());
}

TEST(VideoCropExporter, StaleScratchOfAnInterruptedExportIsPurgedARecentOneStays) {
    TempDir dir;
    const fs::path source = test::copyClip(dir, "h264-aac.mp4");
    const fs::path stale = dir.write(".morvanta-crop-OLD.mp4", "x");
    const fs::path recent = dir.write(".morvanta-crop-NEW.mp4", "x");
    // Two hours back for the stale file, while the recent one keeps the time at which it was just
    // written. Only the age tells them apart.
    const timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 7200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);
    // The purge is part of an ordinary export, so no separate call is made for it.
    const auto exported = VideoCropExporter::exportCrop(source, dir / "out.mp4", {.top = 0.1}, {}, {}, quick());
    ASSERT_TRUE(exported) << exported.error().message();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(recent));
}

// A second export in the same folder purges stale scratch first; the
// scratch of an export still at work is passed over even when nothing in
// it has been touched for longer than the age (a long check of the copy).
TEST(VideoCropExporter, AWorkingExportsScratchIsNotPurgedHoweverOldItLooks) {
    TempDir dir;
    const fs::path source = test::copyClip(dir, "h264-aac.mp4");
    // Starts at a value the test does not accept, so a callback that never reaches the purge
    // cannot pass for one that purged nothing.
    std::size_t purged = 99;
    int seen = 0;
    const auto exported = VideoCropExporter::exportCrop(
        source, dir / "out.mp4", {.top = 0.1},
        [&](double f) {
            if (f != 0.92) return;
            const timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 7200, 0}};
            for (const auto& folder : scratchIn(dir.path())) {
                ++seen;
                // Both the files and the folder itself are aged, so that no fresh time is left
                // that could explain why the scratch survives.
                for (const auto& file : fs::directory_iterator(dir / folder))
                    ASSERT_EQ(::utimensat(AT_FDCWD, file.path().c_str(), old, 0), 0);
                ASSERT_EQ(::utimensat(AT_FDCWD, (dir / folder).c_str(), old, 0), 0);
            }
            // The scratch now looks 7200 seconds old against a limit of 3600, so age alone would
            // have it removed; what keeps it is that the export is still using it.
            purged = ScratchSpace::purgeStale(dir.path(), std::chrono::seconds(3600), ScratchSpace::Clock::now(),
                                              dir / "no-journal.json");
        },
        {}, quick());
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(purged, 0U);
    // The export must also finish, which shows that the purge in the middle did not disturb its
    // scratch.
    ASSERT_TRUE(exported) << exported.error().message();
    EXPECT_TRUE(fs::exists(dir / "out.mp4"));
    EXPECT_TRUE(scratchIn(dir.path()).empty());
}

// The types of the file's top-level boxes, in file order.
std::vector<std::string> topLevelBoxes(const fs::path& file) {
    // Hops from box to box by their lengths without reading the contents: if the first box is 28
    // bytes long, the next header is read at offset 28. A damaged or cut-off file ends the walk
    // early with the types found so far.
    std::vector<std::string> types;
    std::ifstream in(file, std::ios::binary);
    const auto size = static_cast<std::uint64_t>(fs::file_size(file));
    std::uint64_t at = 0;
    // Fewer than eight bytes left cannot hold a length and a type, so the walk ends there.
    while (at + 8 <= size) {
        unsigned char header[16] = {};
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(header), 8);
        if (!in) break;
        // Lengths are stored with the highest byte first, so the bytes 0, 0, 1, 0 give 256.
        std::uint64_t length = (std::uint64_t{header[0]} << 24) | (std::uint64_t{header[1]} << 16) |
                               (std::uint64_t{header[2]} << 8) | header[3];
        types.emplace_back(reinterpret_cast<const char*>(header + 4), 4);
        // A length of 1 says that the real one follows the type as a 64-bit number, as needed for
        // boxes of 4 GiB and more. The read goes on from where the header ended, so no seek is
        // needed.
        if (length == 1) {
            in.read(reinterpret_cast<char*>(header + 8), 8);
            length = 0;
            for (int i = 8; i < 16; ++i) length = (length << 8) | header[i];
        } else if (length == 0) {
            // A length of 0 means that the box runs to the end of the file, so it becomes the last
            // one.
            length = size - at;
        }
        // A length shorter than its own header is invalid, and a 64-bit length of 0 would keep the
        // walk on the same box forever.
        if (length < 8) break;
        at += length;
    }
    return types;
}

// A player can start the copy before it has all of it: the index (moov)
// comes before the media data (mdat), with nothing left of the scratch
// folder the muxer rewrote it in.
TEST(VideoCropExporter, TheCopysIndexComesBeforeItsMediaData) {
    TempDir dir;
    for (const char* clip : {"letterbox-1080p.mp4", "h264-aac.mp4"}) {
        const fs::path source = test::copyClip(dir, clip);
        const fs::path out = dir / (fs::path(clip).stem().string() + "-cropped.mp4");
        const auto exported = VideoCropExporter::exportCrop(source, out, {.top = 0.1, .bottom = 0.1}, {}, {}, quick());
        ASSERT_TRUE(exported) << clip << ": " << exported.error().message();
        const auto boxes = topLevelBoxes(out);
        const auto moov = std::ranges::find(boxes, "moov");
        const auto mdat = std::ranges::find(boxes, "mdat");
        // Both boxes must be found before their places are compared: with mdat missing, its
        // position would be the end of the list and any moov would seem to come first.
        ASSERT_NE(moov, boxes.end()) << clip;
        ASSERT_NE(mdat, boxes.end()) << clip;
        EXPECT_LT(moov - boxes.begin(), mdat - boxes.begin()) << clip;
        EXPECT_TRUE(scratchIn(dir.path()).empty()) << clip;
    }
}

}  // namespace VideoCropExporterTest
}  // namespace tessary

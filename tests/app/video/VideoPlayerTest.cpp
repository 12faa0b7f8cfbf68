/*
 * Plays real clips through VideoPlayer and checks the pictures against those that the ffmpeg
 * command line tool extracts from the same file. Work in the player finishes through the event
 * loop, so each test waits for settled() first and then for a seek callback or a signal before it
 * reads a picture or a time. ffmpegFrame() supplies the reference and differing() reduces two
 * pictures to one number, from 0 for alike to 1 for wholly different.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "../QtTestSupport.h"
#include "app/video/VideoPlayer.h"
#include "support/TempDir.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoPlayerTest {

VideoPlayer::Options silent() {
    VideoPlayer::Options o;
    o.sound = false;
    return o;
}

// FFmpeg's own picture of `clip` at `seconds` (the first one at or after
// it), upright, as 32-bit blue-green-red-alpha pixels.
QImage ffmpegFrame(const std::filesystem::path& clip, double seconds) {
    QProcess ff;
    // Placed before -i, -ss seeks in the input, and ffmpeg drops decoded pictures until the given
    // time is reached.
    ff.start("ffmpeg",
             {"-nostdin", "-v", "error", "-ss", QString::number(seconds, 'f', 3), "-i",
              QString::fromStdString(clip.string()), "-frames:v", "1", "-f", "image2pipe", "-vcodec", "png", "-"});
    // A missing tool, a timeout or an error gives a null image. Its size matches no real picture,
    // so differing() returns 1.0 and the closeness checks fail instead of passing unnoticed.
    if (!ff.waitForFinished(120'000) || ff.exitCode() != 0) return {};
    return QImage::fromData(ff.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

// Share of pixels that differ clearly in some channel.
double differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1.0;
    std::int64_t count = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Reading a line as QRgb is right only for 32-bit formats, which is why callers convert to
        // Format_RGB32 first.
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The largest of the three channel differences decides. Between (100, 100, 100) and
            // (130, 100, 141) it is 41, just enough to count; smaller differences pass as decoding
            // noise.
            const int d = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                    std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
            count += d > 40 ? 1 : 0;
        }
    }
    return static_cast<double>(count) / (static_cast<double>(a.width()) * a.height());
}

bool settled(VideoPlayer& player) {
    return test::processEventsUntil([&] { return player.status() != MediaPlayer::Status::loading; });
}

TEST(VideoPlayer, ASeekShowsThePictureOfThatVeryTime) {
    test::coreApplication();
    const auto clip = test::testClip("h264-aac.mp4");
    VideoPlayer player(clip, silent());
    // The clip's own size, so the picture is not scaled and can be compared pixel by pixel.
    player.setViewportSize(QSize(320, 180));
    ASSERT_TRUE(settled(player));
    ASSERT_EQ(player.status(), MediaPlayer::Status::ready);
    ASSERT_TRUE(player.duration().has_value());
    EXPECT_NEAR(*player.duration(), 3.0, 0.05);
    bool done = false;
    player.seek(1.5, [&] { done = true; });
    ASSERT_TRUE(test::processEventsUntil([&] { return done; }));
    EXPECT_DOUBLE_EQ(player.frameTime(), 1.5);
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.5);
    EXPECT_EQ(player.rate(), 0.0);
    const QImage shown = player.frame().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(320, 180));
    const double same = differing(shown, ffmpegFrame(clip, 1.5));
    // The pictures just before and after are told apart: the comparison can
    // see a seek that lands one picture off.
    const double before = differing(shown, ffmpegFrame(clip, 1.46));
    const double after = differing(shown, ffmpegFrame(clip, 1.52));
    EXPECT_LT(same, 0.01);
    // The fixed part keeps the check meaningful when same is 0: a neighbour must still differ in
    // more than 0.2 percent of the pixels.
    EXPECT_GT(before, same * 2 + 0.002);
    EXPECT_GT(after, same * 2 + 0.002);
}

TEST(VideoPlayer, PlaybackStopsByItselfAtTheEnd) {
    test::coreApplication();
    VideoPlayer player(test::testClip("h264-aac.mp4"), silent());
    ASSERT_TRUE(settled(player));
    bool seekDone = false;
    // Starts close to the end of the three-second clip, so only about 0.3 seconds have to be
    // played.
    player.seek(2.7, [&] { seekDone = true; });
    ASSERT_TRUE(test::processEventsUntil([&] { return seekDone; }));
    int ended = 0;
    QObject::connect(&player, &MediaPlayer::reachedEnd, [&] { ++ended; });
    player.play();
    EXPECT_EQ(player.rate(), 1.0);
    ASSERT_TRUE(test::processEventsUntil([&] { return ended > 0; }));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(player.rate(), 0.0);
    // The time moves on to the full duration, although the last picture itself begins a little
    // earlier.
    EXPECT_DOUBLE_EQ(player.currentTime(), *player.duration());
    // The last picture stays in hand.
    EXPECT_GT(player.frameTime(), 2.9);
    EXPECT_FALSE(player.frame().isNull());
}

TEST(VideoPlayer, AQuarterTurnedVideoIsDrawnUpright) {
    test::coreApplication();
    const auto clip = test::testClip("rotated.mp4");
    VideoPlayer player(clip, silent());
    player.setViewportSize(QSize(400, 400));
    ASSERT_TRUE(settled(player));
    EXPECT_EQ(player.naturalSize(), QSize(180, 320));
    bool done = false;
    player.seek(0.5, [&] { done = true; });
    ASSERT_TRUE(test::processEventsUntil([&] { return done; }));
    // Fitted into the 400 x 400 viewport, portrait.
    const QImage shown = player.frame();
    // 180 x 320 grows by 400 / 320 = 1.25, which gives 225 x 400.
    ASSERT_EQ(shown.size(), QSize(225, 400));
    // Scaled to the same size, since differing() treats unequal sizes as wholly different. Two
    // scalers never agree exactly, hence the wider limit of 0.03.
    const QImage reference = ffmpegFrame(clip, 0.5).scaled(225, 400, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(differing(shown.convertToFormat(QImage::Format_RGB32), reference), 0.03);
    // A quarter turn in the wrong direction would also give 225 x 400, so the size alone cannot
    // reveal it. Such a picture would look like the reference turned by 180 degrees.
    const QImage turnedTheOtherWay = reference.transformed(QTransform().rotate(180));
    EXPECT_GT(differing(shown.convertToFormat(QImage::Format_RGB32), turnedTheOtherWay), 0.1);
}

TEST(VideoPlayer, AFileThatIsNoVideoFailsWithoutAPicture) {
    test::coreApplication();
    test::TempDir dir;
    const auto fake = dir.path() / "clip.mp4";
    std::ofstream(fake) << "not a video at all";
    // Three ways to fail: bytes that are no media, a real media file without video, and a path
    // with no file.
    for (const auto& file : {fake, test::testClip("audio-only.m4a"), dir.path() / "missing.mov"}) {
        VideoPlayer player(file, silent());
        bool done = false;
        // Asked for before the failure is known. The callback must still run, or a caller waiting
        // for its seek would wait forever.
        player.seek(1, [&] { done = true; });
        ASSERT_TRUE(settled(player)) << file;
        EXPECT_EQ(player.status(), MediaPlayer::Status::failed) << file;
        EXPECT_TRUE(player.frame().isNull());
        ASSERT_TRUE(test::processEventsUntil([&] { return done; }));
        player.play();
        // The time stays where the seek put it; play() does not move a failed player.
        EXPECT_EQ(player.currentTime(), 1.0);
    }
}

}  // namespace VideoPlayerTest
}  // namespace tessary

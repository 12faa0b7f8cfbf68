// The shared video views in representative states, for tessary-screens.

#include "VideoScreens.h"

#include "ScreenCapture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/video/VideoContentLoader.h"
#include "app/video/VideoPlayer.h"
#include "core/i18n/Localization.h"
#include "core/model/VideoOriginalOutcome.h"
#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/video/FolderVideoPlayer.h"
#include "ui/video/VideoComparePlayer.h"
#include "ui/video/VideoContentPreview.h"
#include "ui/video/VideoOperationProgressView.h"
#include "ui/video/VideoOriginalsReview.h"
#include "ui/video/VideoPreviewPlayer.h"

namespace tessary::screens {
namespace {

namespace fs = std::filesystem;

// A few seconds of FFmpeg's test picture with a tone.
bool makeClip(const fs::path& file, const QString& size) {
    // Both inputs are generated by FFmpeg, so no sample file is needed: 4 seconds at 30 frames a
    // second make 120 frames. `-nostdin` keeps ffmpeg from reading the terminal and `-y` lets it
    // overwrite without asking.
    QStringList args{"-nostdin", "-v",    "error", "-y",
                     "-f",       "lavfi", "-i",    "testsrc2=size=" + size + ":rate=30:duration=4",
                     "-f",       "lavfi", "-i",    "sine=frequency=440:duration=4"};
    args << "-c:v"
         << "libx264"
         << "-preset"
         << "ultrafast"
         << "-pix_fmt"
         << "yuv420p"
         << "-c:a"
         << "aac"
         << "-shortest" << QString::fromStdString(file.string());
    QProcess ff;
    ff.start("ffmpeg", args);
    // Allows two minutes. When ffmpeg isn't installed the process never starts, waitForFinished()
    // returns false and the exit code isn't looked at.
    const bool ok = ff.waitForFinished(120'000) && ff.exitCode() == 0;
    if (!ok) std::fprintf(stderr, "tessary-screens: could not make %s with ffmpeg\n", file.c_str());
    return ok;
}

// Has the shape of the views' player factories, so it is passed to them as it is as well as called
// directly. With sound off, taking the pictures plays no tone.
std::unique_ptr<MediaPlayer> silentPlayer(const fs::path& file) {
    VideoPlayer::Options o;
    o.sound = false;
    return std::make_unique<VideoPlayer>(file, o);
}

// Runs the event loop until `until` holds, for at most 20 s of real time
// (the players decode on their own threads meanwhile).
void waitFor(const std::function<bool()>& until) {
    // When the time runs out this returns just as it does on success, without telling the caller,
    // so a view that never gets ready still has its picture taken in the state it reached.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!until() && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    settle(5);
}

// Waits for the picture at `seconds`.
void pauseAt(MediaPlayer& player, double seconds) {
    // Shared with the callback, because the seek may report back after the wait has given up and
    // this function has returned.
    auto done = std::make_shared<bool>(false);
    // Paused before the seek, so that playback can't carry the position on past `seconds`.
    player.pause();
    player.seek(seconds, [done] { *done = true; });
    waitFor([done] { return *done; });
    // The strip polls five times a second.
    const auto polled = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    // Five polls a second are 200 ms apart, so 250 ms covers at least one poll after the seek and
    // the strip shows the new position.
    waitFor([polled] { return std::chrono::steady_clock::now() > polled; });
}

// Sample data for the progress view; no operation runs. `active` counts from 0 over the three
// steps, and without a `fraction` the metric is only an ellipsis and the detail is empty. The
// other figures are fixed text and don't follow `fraction`: 0.42 still shows "7 / 12".
VideoOperationProgress sampleProgress(int active, std::optional<double> fraction, bool stopping) {
    VideoOperationProgress p;
    p.steps = {Paint::qs(L("photo.scan.state.pending")), Paint::qs(L("video.crop.title")),
               Paint::qs(L("video.compare.original"))};
    p.activeStep = active;
    p.title = Paint::qs(L("video.crop.title"));
    p.subtitle = Paint::qs(L("video.original.trashHint"));
    p.symbol = "crop";
    p.metric = fraction ? QStringLiteral("7 / 12") : QStringLiteral("…");
    p.detail = fraction ? QStringLiteral("1.4 GB / 2.3 GB") : QString();
    p.fraction = fraction;
    p.currentLabel = Paint::qs(L("photo.scan.state.active"));
    p.currentName = QStringLiteral("Holiday 2023 — the long walk along the coast at sunset, part 2 of 3.mov");
    p.currentHelp = QStringLiteral("/home/me/Movies/Holiday 2023/") + p.currentName;
    p.footer = Paint::qs(L("video.original.trashHint"));
    p.footerSymbol = "info.circle";
    p.stopTitle = Paint::qs(L("common.close"));
    p.stopDisabled = stopping;
    p.onStop = [] {};
    return p;
}

int renderProgress(const fs::path& out, const Saver& save) {
    int failures = 0;
    // The rows include the edges: no fraction at all, a fraction above 1 together with a disabled
    // stop button, and step 3, which lies past the last index (2) and so leaves no step active.
    const struct {
        const char* name;
        int active;
        std::optional<double> fraction;
        bool stopping;
    } states[] = {
        {"video-progress-start.png", 0, std::nullopt, false},
        {"video-progress-running.png", 1, 0.42, false},
        {"video-progress-over.png", 1, 1.3, true},
        {"video-progress-done.png", 3, 1.0, false},
    };
    for (const auto& s : states) {
        VideoOperationProgressView view(sampleProgress(s.active, s.fraction, s.stopping));
        view.resize(860, 720);
        failures += !save(view, out / s.name);
    }
    // The same content as the running state in a smaller window, 700 by 420 instead of 860 by 720,
    // so it has less room than it had above.
    VideoOperationProgressView small(sampleProgress(1, 0.42, false));
    small.resize(700, 420);
    failures += !save(small, out / "video-progress-scrolls.png");
    return failures;
}

// Takes two pictures: a page with the decision bars and outcome texts stacked in one column, then
// the compare sheet with real clips on both sides.
int renderOriginals(const fs::path& out, const fs::path& original, const fs::path& processed, const Saver& save) {
    int failures = 0;
    QWidget page;
    Paint::background(&page, Theme::white());
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // The widgets are made without a parent; the layout hands them to `page`, which deletes them
    // when it goes out of scope.
    column->addWidget(new VideoOriginalsDecisionBar(0));
    column->addWidget(new VideoOriginalsDecisionBar(3));
    column->addWidget(new VideoOriginalOutcomeText(VideoOriginalOutcome::kept, "video.crop.sourceChanged"));
    column->addWidget(new VideoOriginalOutcomeText(VideoOriginalOutcome::trashed, "video.crop.sourceChanged"));
    column->addWidget(new VideoOriginalOutcomeText(VideoOriginalOutcome::failed, "video.crop.sourceChanged"));
    column->addStretch(1);
    page.resize(860, 420);
    failures += !save(page, out / "video-originals-decision.png");

    VideoCompareSheet sheet(VideoComparison{original, processed}, Paint::qs(L("video.crop.after")));
    sheet.show();
    auto& model = sheet.player()->model();
    // Waits for the first picture on both sides and for the right side's detail text; seeking or
    // saving earlier could catch an empty half.
    waitFor([&] {
        return !model.rightDetail().empty() && !model.left().frame().isNull() && !model.right().frame().isNull();
    });
    // Each side is sought by itself, and to the same second, so that both halves show the same
    // moment of the test picture.
    pauseAt(model.right(), 1.5);
    pauseAt(model.left(), 1.5);
    failures += !save(sheet, out / "video-compare-sheet.png");
    return failures;
}

// Each player is declared before the view that holds its raw pointer. Locals are destroyed in
// reverse order, so the view goes first and never points at a dead player; keep that order when
// adding a case.
int renderPlayers(const fs::path& out, const fs::path& clip, const fs::path& portrait, const Saver& save) {
    int failures = 0;
    auto player = silentPlayer(clip);
    VideoPreviewPlayer preview(player.get());
    preview.resize(720, 460);
    preview.show();
    // Leaving `loading` can mean ready or failed, so the wait also ends for a clip that can't be
    // played.
    waitFor([&] { return player->status() != MediaPlayer::Status::loading; });
    pauseAt(*player, 1.2);
    failures += !save(preview, out / "video-player-paused.png");

    auto tall = silentPlayer(portrait);
    VideoPreviewPlayer letterboxed(tall.get());
    letterboxed.resize(720, 460);
    letterboxed.show();
    waitFor([&] { return tall->status() != MediaPlayer::Status::loading; });
    pauseAt(*tall, 2.0);
    failures += !save(letterboxed, out / "video-player-portrait.png");

    // No such file is made in that folder, so the player can't load it. There is no pauseAt() for
    // this one, as there is no picture to wait for.
    auto broken = silentPlayer(clip.parent_path() / "missing.mov");
    VideoPreviewPlayer unplayable(broken.get());
    unplayable.resize(720, 460);
    unplayable.show();
    waitFor([&] { return broken->status() != MediaPlayer::Status::loading; });
    failures += !save(unplayable, out / "video-player-unplayable.png");

    VideoCompareModel::Engines engines = VideoCompareModel::defaultEngines();
    // Only the player factory is replaced, to keep the comparison silent; the other engines stay
    // at their defaults.
    engines.makePlayer = silentPlayer;
    // The landscape clip is compared with the portrait one, so the picture shows how two different
    // shapes sit side by side.
    VideoComparePlayer compare(std::make_unique<VideoCompareModel>(clip, portrait, engines),
                               Paint::qs(L("video.compare.original")), Paint::qs(L("video.crop.after")));
    compare.resize(920, 480);
    compare.show();
    auto& model = compare.model();
    waitFor([&] { return model.duration() > 0 && !model.left().frame().isNull(); });
    pauseAt(model.right(), 2.5);
    pauseAt(model.left(), 2.5);
    failures += !save(compare, out / "video-compare.png");
    return failures;
}

// Shows the same preview for a video that has a file and one that doesn't, then the folder player
// and the sheet its crop button opens.
int renderPreviews(const fs::path& out, const fs::path& clip, const Saver& save) {
    int failures = 0;
    VideoContentLoader::Engines engines;
    // Stands in for the lookup by id: "GONE" has no file, and other ids lead to the clip.
    engines.videoFile = [clip](const std::string& id) -> std::optional<fs::path> {
        if (id == "GONE") return std::nullopt;
        return clip;
    };
    engines.makePlayer = silentPlayer;
    for (const auto& [id, name] :
         {std::pair{"VIDEO", "video-photos-preview.png"}, std::pair{"GONE", "video-photos-preview-unavailable.png"}}) {
        // Declared before `dark`, whose preview refers to it, so the loader is destroyed after the
        // preview.
        VideoContentLoader loader(engines);
        QWidget dark;
        Paint::background(&dark, Theme::black());
        auto* box = new QVBoxLayout(&dark);
        box->setContentsMargins(0, 0, 0, 0);
        auto* preview = new VideoContentPreview(loader, id);
        box->addWidget(preview);
        dark.resize(720, 480);
        dark.show();
        waitFor([&] { return loader.state() != VideoContentLoader::State::loading; });
        // Two waits, because the loader can be done while its player is still opening the file.
        // The test skips the seek when there is no player.
        if (loader.player() != nullptr) {
            waitFor([&] { return loader.player()->status() != MediaPlayer::Status::loading; });
            pauseAt(*loader.player(), 0.8);
        }
        failures += !save(dark, out / name);
    }

    FolderVideoPlayer sheet(clip, silentPlayer);
    sheet.resize(FolderVideoPlayer::kMinimumSize + QSize(80, 60));
    sheet.show();
    // The player may not exist yet right after show(), and the next wait dereferences it.
    waitFor([&] { return sheet.player() != nullptr; });
    waitFor([&] { return sheet.player()->status() != MediaPlayer::Status::loading; });
    pauseAt(*sheet.player(), 3.0);
    failures += !save(sheet, out / "video-folder-preview.png");
    // Saving hid the sheet, so it is shown again before its button is clicked.
    sheet.show();
    sheet.cropButton()->click();
    settle();
    // The crop sheet exists only if the click opened one.
    if (sheet.cropSheet() != nullptr) failures += !save(*sheet.cropSheet(), out / "video-folder-crop-placeholder.png");
    return failures;
}

}  // namespace

// Plays the clip in a real view while a 5 ms timer runs on the same event loop; how late each tick
// arrives tells how long that loop was blocked. Prints one line of JSON and returns 0 if playback
// was smooth enough, otherwise 1, also when the clip can't be played.
int measurePlayback(const fs::path& clip, double seconds) {
    using Clock = std::chrono::steady_clock;
    VideoPlayer player(clip);
    VideoPreviewPlayer view(&player);
    view.resize(1280, 760);
    view.show();
    waitFor([&] { return player.status() != MediaPlayer::Status::loading; });
    if (player.status() != MediaPlayer::Status::ready) {
        std::fprintf(stderr, "tessary-screens: cannot play %s\n", clip.c_str());
        return 1;
    }
    // Plays no longer than the clip lasts: asking for 10 seconds of a 4 second clip gives 4. If
    // the duration is unknown, the requested time stands.
    const double length = std::min(seconds, player.duration().value_or(seconds));
    constexpr auto kInterval = std::chrono::milliseconds(5);
    double worst = 0;
    int over16 = 0;
    double worstAt = 0;
    auto last = Clock::now();
    auto begun = Clock::now();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        // Only the time beyond the interval counts: ticks 25 ms apart are 20 ms late, which adds
        // to `over16` and may become the new worst.
        const double late = std::chrono::duration<double, std::milli>(now - last - kInterval).count();
        over16 += late > 16 ? 1 : 0;
        if (late > worst) {
            worst = late;
            worstAt = std::chrono::duration<double>(now - begun).count();
        }
        last = now;
    });
    bool ended = false;
    QObject::connect(&player, &MediaPlayer::reachedEnd, [&] { ended = true; });
    // Frames shown while loading are subtracted later, so the count covers playback alone.
    const auto shownBefore = player.shownFrames();
    const auto started = Clock::now();
    player.play();
    // Reset after play(), so that neither the setup nor the call itself counts as a stall in the
    // first tick.
    last = Clock::now();
    begun = last;
    ticker.start(kInterval);
    // Stops at the end of the clip or after `length` seconds of wall time, whichever comes first,
    // so a player that never reports its end can't hang the measurement.
    while (!ended && std::chrono::duration<double>(Clock::now() - started).count() < length) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ticker.stop();
    const double played = std::chrono::duration<double>(Clock::now() - started).count();
    const double position = player.currentTime();
    const auto dropped = player.droppedFrames();
    const auto shown = player.shownFrames() - shownBefore;
    std::printf(
        "{\"clip\": \"%s\", \"wallSeconds\": %.2f, \"mediaSeconds\": %.2f, \"shownFrames\": %lld, "
        "\"droppedFrames\": %lld, \"droppedPer10s\": %.2f, \"maxStallMs\": %.1f, \"maxStallAtSeconds\": %.1f, "
        "\"stallsOver16ms\": %d}\n",
        clip.filename().c_str(), played, position, static_cast<long long>(shown), static_cast<long long>(dropped),
        dropped * 10.0 / std::max(played, 0.001), worst, worstAt, over16);
    // Both limits must hold. 3 frames dropped in 20 seconds are 1.5 per ten seconds and pass,
    // while 2 in 10 seconds fail, because the rate must stay below 2; a worst stall of exactly 16
    // ms still passes. The lower bound on `played` avoids dividing by zero.
    return dropped * 10.0 / std::max(played, 0.001) < 2 && worst <= 16 ? 0 : 1;
}

// Makes the two clips first, because the renderers below need them. If one can't be made it
// returns 1 at once and takes no pictures.
int renderVideo(const fs::path& out, const fs::path& root, const Saver& save) {
    fs::create_directories(root);
    const fs::path clip = root / "clip.mp4";
    const fs::path portrait = root / "portrait.mp4";
    // A clip already in `root` is used again without a check of its content, so after a change to
    // makeClip() the old files have to be deleted.
    if (!fs::exists(clip) && !makeClip(clip, "640x360")) return 1;
    if (!fs::exists(portrait) && !makeClip(portrait, "360x640")) return 1;
    int failures = renderPlayers(out, clip, portrait, save);
    failures += renderProgress(out, save);
    failures += renderOriginals(out, clip, portrait, save);
    failures += renderPreviews(out, clip, save);
    return failures;
}

}  // namespace tessary::screens

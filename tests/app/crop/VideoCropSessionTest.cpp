/*
 * Drives the crop session of a single video through analysis, export and the replacement of the
 * original, and checks its state, error texts, events and files. Fixture creates the source in a
 * temporary folder and fills the engines a test leaves empty with fakes. A test calls prepared()
 * first, since there are no insets to export before the analysis, then chooseDestination() and
 * exported(), and at the end removeOriginal(). Both waits process Qt events while the work runs on
 * the pool, and they tell only that the work ended, not that it succeeded.
 */
#include "app/crop/VideoCropSession.h"

#include <gtest/gtest.h>

#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "app/QtTestSupport.h"
#include "app/crop/CropTestSupport.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "support/OriginalAttributes.h"
#include "support/TempDir.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoCropSessionTest {

namespace fs = std::filesystem;
using Exported = std::expected<void, VideoCropError>;
using Analysed = std::expected<VideoCropAnalysis, VideoCropError>;

const VideoCropInsets kBars{0, 0, 0.12, 0.12};

// An empty suggestion stands for an analysis that worked and found no bars, which is different
// from one that failed.
VideoCropAnalysis analysisWith(std::optional<VideoCropInsets> suggestion) {
    return {{1920, 1080}, 2, suggestion, std::nullopt, false};
}

// A session over fakes by default: the video has bars, the exporter writes
// a small copy, the check passes, the Trash is a folder of the test.
struct Fixture {
    test::TempDir dir;
    QThreadPool pool;
    test::RecordedEvents events;
    fs::path source;
    std::unique_ptr<VideoCropSession> session;

    // With a clip, the source is a copy of real media, as the default engines need; otherwise it
    // is a few bytes of text, enough for the fakes. The name matters for its extension, which the
    // copy does not take over.
    explicit Fixture(VideoCropSession::Engines engines = {}, std::string_view name = "clip.mp4",
                     std::optional<fs::path> clip = std::nullopt) {
        test::coreApplication();
        pool.setMaxThreadCount(2);
        source = dir / name;
        if (clip) {
            fs::copy_file(*clip, source);
        } else {
            test::writeFile(source, "video");
        }
        // Set whatever the test passed, so that events always reach the recorder; the other
        // engines keep what the test gave.
        engines.track = events.tracker();
        if (!engines.analyzer) {
            engines.analyzer = [](const fs::path&, std::stop_token) { return Analysed(analysisWith(kBars)); };
        }
        if (!engines.exporter) {
            engines.exporter = [](const fs::path&, const fs::path& destination, const VideoCropInsets&,
                                  const std::function<void(double)>& progress, std::stop_token) -> Exported {
                progress(1.0);
                test::writeFile(destination, "cropped");
                return {};
            };
        }
        if (!engines.replacementValidator) {
            engines.replacementValidator = [](const fs::path&, const fs::path&, std::stop_token) { return true; };
        }
        if (!engines.trasher) {
            // Made only when the test has no trasher of its own. The rename stays within the
            // temporary folder, so nothing reaches the user's real Trash.
            engines.trasher = [trash = dir.mkdir("Trash")](const fs::path& file) -> std::expected<void, Error> {
                fs::rename(file, trash / file.filename());
                return {};
            };
        }
        session = std::make_unique<VideoCropSession>(pool, source, std::move(engines));
    }
    ~Fixture() {
        // The session is destroyed while its pool and recorder still exist, and running tasks are
        // waited for before the folder goes.
        session.reset();
        pool.waitForDone();
    }

    bool prepared() {
        session->prepare();
        // True also after a failed analysis, because only the end of the preparation is awaited.
        // Tests have to look at analysis(), error() or the session's own prepared() for the
        // outcome.
        return test::processEventsUntil([&] { return !session->preparing(); }, std::chrono::seconds(120));
    }
    bool exported() {
        // True as well after a failed or cancelled export, and at once if none was started, so
        // tests check error() or exportedURL() next.
        return test::processEventsUntil([&] { return !session->exporting(); }, std::chrono::seconds(300));
    }
};

TEST(VideoCropSession, CropsALetterboxedClipBesideItAndPutsTheCopyInPlaceOfTheTrashedSource) {
    auto engines = VideoCropSession::defaultEngines();
    // Emptied so that the Fixture puts its own in place and the original ends in the test's
    // folder.
    engines.trasher = {};
    Fixture f(std::move(engines), "clip.mp4", test::testClip("letterbox-1080p.mp4"));
    // The copy is written during the test, so the old date found on it at the end can only have
    // come from the original.
    test::backdate(f.source);
    ASSERT_TRUE(f.prepared());
    ASSERT_TRUE(f.session->analysis());
    ASSERT_TRUE(f.session->analysis()->suggestion);
    EXPECT_EQ(f.session->insets(), *f.session->analysis()->suggestion);
    EXPECT_TRUE(f.session->prepared());
    ASSERT_TRUE(f.session->canExport());

    f.session->chooseDestination();
    // The state changes within the call, before any event is processed, so a caller can rely on it
    // at once.
    EXPECT_TRUE(f.session->exporting());
    ASSERT_TRUE(f.exported());
    // The text after << is evaluated only when the assertion fails, that is when there is an error
    // to dereference.
    ASSERT_FALSE(f.session->error()) << *f.session->error();
    EXPECT_EQ(f.session->exportedURL(), f.dir / "clip-cropped.mp4");
    EXPECT_DOUBLE_EQ(f.session->progress(), 1.0);
    // After a success the same crop cannot be exported a second time, whereas a failed export may
    // be repeated.
    EXPECT_FALSE(f.session->canExport());
    const auto written = test::inspect(f.dir / "clip-cropped.mp4");
    const auto* video = written.first(MediaKind::video);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, 1920);
    // Compares the encoded height with the one the session announced, so the preview and the file
    // cannot drift apart unnoticed.
    EXPECT_EQ(static_cast<double>(video->height), f.session->outputRect()->height);
    EXPECT_EQ(f.events.of(AnalyticsEvent::videoCropStarted).size(), 1U);
    ASSERT_EQ(f.events.of(AnalyticsEvent::videoCropCompleted).size(), 1U);
    EXPECT_EQ(f.events.of(AnalyticsEvent::videoCropCompleted)[0].parameters,
              (AnalyticsParameters{{"result", std::string("success")}}));

    f.session->removeOriginal();
    EXPECT_EQ(f.session->originalTrashed(), true);
    EXPECT_TRUE(fs::exists(f.dir / "Trash" / "clip.mp4"));
    // The copy has given up its "-cropped" name for that of the trashed source.
    EXPECT_EQ(f.session->exportedURL(), f.dir / "clip.mp4");
    EXPECT_FALSE(fs::exists(f.dir / "clip-cropped.mp4"));
    const auto published = test::inspect(f.dir / "clip.mp4");
    ASSERT_TRUE(published.first(MediaKind::video));
    // The source had this name before, so the cropped height proves that the file is now the copy.
    EXPECT_EQ(published.first(MediaKind::video)->height, video->height);
    // "Delete original": the cropped copy is dated as the original was.
    test::expectBackdated(f.dir / "clip.mp4");
    // The decision is taken once.
    f.session->removeOriginal();
    EXPECT_TRUE(fs::exists(f.dir / "clip.mp4"));
    EXPECT_TRUE(test::filesIn(f.dir.path()).size() == 1U);
}

TEST(VideoCropSession, NothingIsExportedWithoutAUsableCrop) {
    VideoCropSession::Engines engines;
    engines.analyzer = [](const fs::path&, std::stop_token) { return Analysed(analysisWith(std::nullopt)); };
    Fixture f(std::move(engines));
    ASSERT_TRUE(f.prepared());
    EXPECT_EQ(f.session->insets(), VideoCropInsets{});
    EXPECT_FALSE(f.session->canExport());
    // The two regions crop 0.001 and 0.9 in total, one too little to matter and the other too
    // much. Asking for an export with them must not start one.
    for (const VideoCropInsets insets : {VideoCropInsets{0.0005, 0.0005, 0, 0}, VideoCropInsets{0.45, 0.45, 0, 0}}) {
        f.session->setInsets(insets);
        EXPECT_FALSE(f.session->canExport());
        f.session->chooseDestination();
        EXPECT_FALSE(f.session->exporting());
    }
    EXPECT_FALSE(f.session->outputRect());
    f.session->setInsets({0.1, 0.1, 0, 0});
    EXPECT_TRUE(f.session->canExport());
    // Neither the analysis nor the refused exports send an event.
    EXPECT_TRUE(f.events.all->empty());
}

// The editor opened on a clip with a clean aperture, as from a row of the
// folder cleanup: no crop is offered, and the text says why.
TEST(VideoCropSession, AClipWithACleanApertureIsOfferedNoCropAndToldWhy) {
    auto engines = VideoCropSession::defaultEngines();
    // Left to the Fixture as in the first test, although nothing is exported here.
    engines.trasher = {};
    Fixture f(std::move(engines), "clip.mp4", test::testClip("letterbox-720p-clap.mp4"));
    ASSERT_TRUE(f.prepared());
    EXPECT_FALSE(f.session->analysis());
    EXPECT_EQ(f.session->error(), L("video.crop.unsupportedCleanAperture"));
    EXPECT_FALSE(f.session->canExport());
}

// The first half checks that the error text follows the language. The second opens a session with
// an analysis already made and counts how often the analyzer is called.
TEST(VideoCropSession, AFailedAnalysisLeavesItsTextAndAGivenOneRunsNone) {
    VideoCropSession::Engines engines;
    engines.analyzer = [](const fs::path&, std::stop_token) {
        return Analysed(std::unexpected(VideoCropError::of(VideoCropError::Kind::unsupported)));
    };
    Fixture f(std::move(engines));
    ASSERT_TRUE(f.prepared());
    EXPECT_EQ(f.session->error(), L("video.crop.unsupported"));
    EXPECT_FALSE(f.session->prepared());
    EXPECT_FALSE(f.session->canExport());
    // Shown again after a switch of language, it is in the new language.
    const std::optional<std::string> english = f.session->error();
    // The setting belongs to the whole process, so it is put back to "en" below before other tests
    // compare texts.
    LocalizationManager::setCurrentCode("de");
    EXPECT_EQ(f.session->error(), L("video.crop.unsupported"));
    EXPECT_NE(f.session->error(), english);
    LocalizationManager::setCurrentCode("en");

    auto analyses = std::make_shared<std::atomic<int>>(0);
    VideoCropSession::Engines counted;
    counted.analyzer = [analyses](const fs::path&, std::stop_token) {
        ++*analyses;
        return Analysed(analysisWith(kBars));
    };
    QThreadPool pool;
    // The given insets differ from the suggestion in the given analysis, so the check below would
    // notice if prepare() put the suggestion in their place.
    VideoCropSession given(pool, f.source, analysisWith(kBars), {0.1, 0.1, 0, 0}, std::move(counted));
    EXPECT_FALSE(given.preparing());
    EXPECT_TRUE(given.canExport());
    given.prepare();
    given.prepare();
    EXPECT_TRUE(given.prepared());
    EXPECT_EQ(given.insets(), (VideoCropInsets{0.1, 0.1, 0, 0}));
    // An analysis queued by mistake would have run by now, which makes the count of 0 meaningful.
    pool.waitForDone();
    EXPECT_EQ(analyses->load(), 0);
}

// Two names are taken, so the search passes "clip-cropped.mp4" and "-1" and ends at "-2". The
// number goes away when the copy takes the name of the original, and "clip.mp4" is free because
// the source was a .mov.
TEST(VideoCropSession, TheCopyOfAMovTakesTheNextFreeCroppedName) {
    Fixture f({}, "clip.mov");
    test::writeFile(f.dir / "clip-cropped.mp4", "taken");
    test::writeFile(f.dir / "clip-cropped-1.mp4", "taken");
    ASSERT_TRUE(f.prepared());
    f.session->chooseDestination();
    ASSERT_TRUE(f.exported());
    EXPECT_EQ(f.session->exportedURL(), f.dir / "clip-cropped-2.mp4");
    f.session->removeOriginal();
    EXPECT_EQ(f.session->exportedURL(), f.dir / "clip.mp4");
    EXPECT_TRUE(fs::exists(f.dir / "Trash" / "clip.mov"));
}

TEST(VideoCropSession, ARewrittenCopyIsKeptAndAFailureIsClearedByTheNextExport) {
    auto rewrite = std::make_shared<std::atomic<bool>>(true);
    VideoCropSession::Engines engines;
    engines.replacementValidator = [rewrite](const fs::path&, const fs::path& output, std::stop_token) {
        // exchange() returns the old value and clears it in one step, so only the first validation
        // rewrites the copy and the second export can succeed.
        if (rewrite->exchange(false)) test::writeFile(output, "rewritten by another program");
        return true;
    };
    Fixture f(std::move(engines));
    ASSERT_TRUE(f.prepared());
    f.session->chooseDestination();
    ASSERT_TRUE(f.exported());
    EXPECT_EQ(f.session->error(), L("video.crop.validationFailed"));
    EXPECT_FALSE(f.session->exportedURL());
    // The file is left alone because its content is no longer what the session wrote.
    EXPECT_EQ(test::readFile(f.dir / "clip-cropped.mp4"), "rewritten by another program");
    EXPECT_EQ(f.events.of(AnalyticsEvent::videoCropCompleted)[0].parameters,
              (AnalyticsParameters{{"result", std::string("failed")}}));
    ASSERT_TRUE(f.session->canExport());

    f.session->chooseDestination();
    // The old text goes when the new export starts, not when it ends.
    EXPECT_FALSE(f.session->error());
    ASSERT_TRUE(f.exported());
    // The rewritten file still holds the plain name, so the next copy gets "-1".
    EXPECT_EQ(f.session->exportedURL(), f.dir / "clip-cropped-1.mp4");
}

TEST(VideoCropSession, ARejectedCopyIsRemovedAndAFailedTrashKeepsBothFiles) {
    VideoCropSession::Engines engines;
    auto valid = std::make_shared<std::atomic<bool>>(false);
    // Read at each validation, so the test can turn a refusal into a success between two exports
    // of the same session.
    engines.replacementValidator = [valid](const fs::path&, const fs::path&, std::stop_token) { return valid->load(); };
    engines.trasher = [](const fs::path& file) -> std::expected<void, Error> {
        return std::unexpected(Error::fromErrno(EACCES, "no Trash", file.string()));
    };
    Fixture f(std::move(engines));
    ASSERT_TRUE(f.prepared());
    f.session->chooseDestination();
    ASSERT_TRUE(f.exported());
    EXPECT_EQ(f.session->error(), L("video.crop.validationFailed"));
    EXPECT_FALSE(fs::exists(f.dir / "clip-cropped.mp4"));

    valid->store(true);
    f.session->chooseDestination();
    ASSERT_TRUE(f.exported());
    f.session->removeOriginal();
    EXPECT_EQ(f.session->originalTrashed(), false);
    // The refused copy was deleted, so the second export got the plain name again, and it keeps it
    // because the original did not move.
    EXPECT_EQ(f.session->exportedURL(), f.dir / "clip-cropped.mp4");
    EXPECT_TRUE(fs::exists(f.source));
    EXPECT_FALSE(f.session->error());
    // Why the original stays is kept apart from the crop's own failure.
    EXPECT_EQ(f.session->replacementError(),
              VideoCropError::failure(Error::fromErrno(EACCES, "no Trash", f.source.string())).message());
}

TEST(VideoCropSession, ProgressOnlyGrowsAndCloseCancelsTheExportWithoutAText) {
    auto reported = std::make_shared<std::atomic<bool>>(false);
    VideoCropSession::Engines engines;
    engines.exporter = [reported](const fs::path&, const fs::path& destination, const VideoCropInsets&,
                                  const std::function<void(double)>& progress, std::stop_token stop) -> Exported {
        progress(0.4);
        // Lower than the report before it, so it must not move the progress back from 0.4.
        progress(0.3);
        reported->store(true);
        test::writeFile(destination, "partial");
        while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The fake clears away its own partial file before it returns, as the final check on the
        // folder expects.
        fs::remove(destination);
        return std::unexpected(VideoCropError::of(VideoCropError::Kind::cancelled));
    };
    Fixture f(std::move(engines));
    ASSERT_TRUE(f.prepared());
    f.session->chooseDestination();
    ASSERT_TRUE(test::processEventsUntil([&] { return reported->load(); }));
    // The flag may be seen before the reports have been handled on this thread, so pending events
    // are processed before the value is read.
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(f.session->progress(), 0.4);
    f.session->close();
    ASSERT_TRUE(f.exported());
    // A cancelled export is no failure to the user: there is no text, and just the event names the
    // result.
    EXPECT_FALSE(f.session->error());
    EXPECT_FALSE(f.session->exportedURL());
    EXPECT_FALSE(f.session->prepared());
    EXPECT_EQ(f.events.of(AnalyticsEvent::videoCropCompleted)[0].parameters,
              (AnalyticsParameters{{"result", std::string("cancelled")}}));
    EXPECT_FALSE(fs::exists(f.dir / "clip-cropped.mp4"));
}

}  // namespace VideoCropSessionTest
}  // namespace tessary

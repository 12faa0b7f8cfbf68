/*
 * Checks how the update service turns an updater's callbacks into analytics events, activity marks
 * and outcomes for the user. In most tests a fake updater records what the service asks of it, and
 * the test plays the updater by calling the service's delegate. The last test uses the standard
 * updater against a local HTTP server, to cover threads and real requests. A cycle begins with a
 * check, goes through the callbacks in order and ends with a finish or an abort.
 */
#include "app/settings/UpdateService.h"

#include <gtest/gtest.h>

#include <QThread>
#include <memory>
#include <string>
#include <vector>

#include "app/FakeUpdaterController.h"
#include "app/QtTestSupport.h"
#include "app/settings/StandardUpdaterController.h"
#include "core/update/UpdateSignature.h"
#include "platform/Base64.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace tessary {
namespace UpdateServiceTest {

struct Event {
    std::string name;
    AnalyticsParameters parameters;
};

// What the service sent: events and activity changes, in one ordered log.
struct Recording {
    // Activity changes go only here, so positions differ between the two lists: after a full cycle
    // "update_installed" is log[3] but events[2].
    std::vector<std::string> log;
    std::vector<Event> events;

    // The callbacks keep a pointer to this object, so it must stay in place and outlive the
    // service. Assigning an empty Recording to it clears the lists without breaking them.
    UpdateService::Engines engines() {
        return {[this](AnalyticsEvent e, AnalyticsParameters p) {
                    log.push_back(std::string(Telemetry::rawValue(e)));
                    events.push_back({std::string(Telemetry::rawValue(e)), std::move(p)});
                },
                [this](CrashReporter::Activity a, bool active) {
                    log.push_back(std::string(CrashReporter::rawValue(a)) + (active ? " on" : " off"));
                }};
    }
};

class UpdateServiceTest : public ::testing::Test {
protected:
    UpdateServiceTest() { test::coreApplication(); }

    // The fake writes into the updater log of the fixture. Values the service should find at its
    // creation, such as canCheck, are set there before this call.
    std::unique_ptr<UpdateService> make() {
        return std::make_unique<UpdateService>(std::make_unique<test::FakeUpdaterController>(updater),
                                               recording.engines());
    }

    test::FakeUpdaterController::Log updater;
    Recording recording;
};

// Taking over the updater's values at the start is not a change by the user: it must neither be
// written back nor be sent as an event.
TEST_F(UpdateServiceTest, CreationTakesTheUpdatersSettingsWithoutWritingOrSending) {
    updater.automatic = false;
    updater.canCheck = true;
    const auto service = make();
    EXPECT_EQ(updater.starts, 1);
    EXPECT_FALSE(service->automaticallyChecks());
    EXPECT_TRUE(service->canCheck());
    EXPECT_TRUE(updater.automaticWrites.empty());
    EXPECT_TRUE(recording.log.empty());
}

TEST_F(UpdateServiceTest, AutomaticChecksSendOneEventPerRealChange) {
    const auto service = make();
    int changed = 0;
    QObject::connect(service.get(), &UpdateService::automaticallyChecksChanged, [&changed] { ++changed; });
    service->setAutomaticallyChecks(true);  // what the updater already has
    EXPECT_TRUE(updater.automaticWrites.empty());
    EXPECT_TRUE(recording.events.empty());
    EXPECT_EQ(changed, 0);

    service->setAutomaticallyChecks(false);
    service->setAutomaticallyChecks(true);
    EXPECT_EQ(updater.automaticWrites, (std::vector<bool>{false, true}));
    ASSERT_EQ(recording.events.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(recording.events[i].name, "update_auto_check_toggled");
        // The first change turned checks off and the second on, so enabled is false for index 0
        // and true for index 1.
        EXPECT_EQ(recording.events[i].parameters.at("enabled"), AnalyticsValue(i == 1));
    }
    EXPECT_EQ(changed, 2);
}

TEST_F(UpdateServiceTest, AUsersCheckRunsOnlyWhileTheUpdaterCanCheck) {
    const auto service = make();
    int changed = 0;
    QObject::connect(service.get(), &UpdateService::canCheckChanged, [&changed] { ++changed; });
    // The fake cannot check at first, so the request is dropped before it reaches the updater, and
    // no event claims that a check began.
    service->checkForUpdates();
    EXPECT_EQ(updater.checks, 0);
    EXPECT_TRUE(recording.events.empty());

    // Changed through the updater, not the service, so the new value has to travel up by
    // notification.
    updater.setCanCheck(true);
    EXPECT_TRUE(service->canCheck());
    EXPECT_EQ(changed, 1);
    service->checkForUpdates();
    EXPECT_EQ(updater.checks, 1);
    ASSERT_EQ(recording.events.size(), 1u);
    EXPECT_EQ(recording.events[0].name, "update_check_started");
    EXPECT_EQ(recording.events[0].parameters.at("source"), AnalyticsValue(std::string("user")));
}

TEST_F(UpdateServiceTest, CallbacksBecomeEventsAndTheCycleActivity) {
    const auto service = make();
    UpdaterDelegate& d = *updater.delegate;
    const std::string current = UpdateService::currentVersion();
    // The display version holds markup and a path on purpose, to show what is left of them in the
    // events.
    const UpdateItem item{"3.2.1", std::string("3.2 <b>/home/ann</b>"), "https://e.com/a", 10, {}};
    d.didFindValidUpdate(item);
    d.willDownloadUpdate(item);
    d.willInstallUpdate(item);
    d.didFinishUpdateCycle(std::nullopt);
    EXPECT_EQ(recording.log,
              (std::vector<std::string>{"update_found", "active.update_cycle on", "update_download_started",
                                        "update_installed", "active.update_cycle off"}));
    // Only letters, digits and the dot survive here: "3.2 <b>/home/ann</b>" becomes 3.2, b,
    // homeann and b in one word. The display version is used, not "3.2.1".
    const AnalyticsValue shown(std::string("3.2bhomeannb"));
    EXPECT_EQ(recording.events[0].parameters.at("from_version"), AnalyticsValue(current));
    EXPECT_EQ(recording.events[0].parameters.at("to_version"), shown);
    EXPECT_EQ(recording.events[1].parameters.at("to_version"), shown);
    EXPECT_EQ(recording.events[2].parameters.at("to_version"), shown);

    recording = {};
    d.didNotFindUpdate(UpdateError::updater(UpdateError::noUpdate));
    // Having no update also arrives as an abort. It must not be counted as a failed check, so only
    // the next error adds "update_check_failed".
    d.didAbortWithError(UpdateError::updater(UpdateError::noUpdate));
    // The outer error is a failed download, but the cause inside it is POSIX error 13, permission
    // denied. The cause decides the stage that is sent.
    d.didAbortWithError(UpdateError::updater(UpdateError::downloadError, {}, UpdateError::posix(13)));
    EXPECT_EQ(recording.log, (std::vector<std::string>{"update_not_found", "active.update_cycle off",
                                                       "active.update_cycle off", "update_check_failed"}));
    EXPECT_EQ(recording.events[0].parameters.at("current_version"), AnalyticsValue(current));
    EXPECT_EQ(recording.events[1].parameters.at("stage"), AnalyticsValue(std::string("permission")));
    EXPECT_EQ(recording.events[1].parameters.at("current_version"), AnalyticsValue(current));
}

// The callbacks are the same for automatic and user checks; what differs is whether
// checkForUpdates() came first. Each such check gives at most one outcome, although an error
// arrives twice, by abort and by finish.
TEST_F(UpdateServiceTest, OnlyAUsersCheckEndsWithAnOutcome) {
    updater.canCheck = true;
    const auto service = make();
    std::vector<std::pair<UpdateService::UserCheckOutcome, std::string>> outcomes;
    QObject::connect(service.get(), &UpdateService::userCheckFinished,
                     [&](UpdateService::UserCheckOutcome o, const std::string& v) { outcomes.emplace_back(o, v); });
    UpdaterDelegate& d = *updater.delegate;
    const UpdateItem item{"3.2.1", std::string("3.2"), "https://e.com/a", 10, {}};
    const std::string current = UpdateService::currentVersion();
    using O = UpdateService::UserCheckOutcome;

    // An automatic cycle: nothing.
    d.didFindValidUpdate(item);
    // Ends a cycle that nobody asked for. The finish must not leave anything behind that the next
    // check would report.
    d.didFinishUpdateCycle(std::nullopt);
    EXPECT_TRUE(outcomes.empty());

    service->checkForUpdates();
    d.didFindValidUpdate(item);
    d.willDownloadUpdate(item);
    d.willInstallUpdate(item);
    d.didFinishUpdateCycle(std::nullopt);
    service->checkForUpdates();
    d.didNotFindUpdate(UpdateError::updater(UpdateError::noUpdate));
    d.didFinishUpdateCycle(UpdateError::updater(UpdateError::noUpdate));
    service->checkForUpdates();
    // An update was found but its signature fails, so the outcome names the current version and
    // not the one that was offered.
    d.didFindValidUpdate(item);
    d.didAbortWithError(UpdateError::updater(UpdateError::signatureError));
    d.didFinishUpdateCycle(UpdateError::updater(UpdateError::signatureError));
    service->checkForUpdates();
    d.didFinishUpdateCycle(UpdateError::updater(UpdateError::cycleCancelled));  // quit: no message
    // Four user checks, three outcomes: the cancelled one is missing. Only the installed outcome
    // carries the version of the item.
    EXPECT_EQ(outcomes, (std::vector<std::pair<O, std::string>>{
                            {O::installed, "3.2"}, {O::upToDate, current}, {O::failed, current}}));
}

// The real updater against a feed on this machine: the callbacks arrive on
// the main thread, and no second check can start while one runs.
TEST_F(UpdateServiceTest, TheStandardUpdaterRunsOneCycleAtATimeAndReportsOnTheMainThread) {
    test::LoopbackHttpServer server;
    // A valid feed without items, so the cycle ends in "update_not_found" and nothing is
    // downloaded.
    server.reply("/feed.json", test::LoopbackHttpServer::Reply::with(200, R"({"items": []})"));
    MemorySettings settings;
    UpdaterConfig config;
    config.feedURL = server.baseURL() + "/feed.json";
    config.publicKey = Base64::encode(std::string(32, 'k'));
    config.currentVersion = "3.0";
    ASSERT_TRUE(config.usable());
    UpdateService service(std::make_unique<StandardUpdaterController>(settings, [config] { return config; }),
                          {[&](AnalyticsEvent e, AnalyticsParameters) {
                               EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                               recording.log.push_back(std::string(Telemetry::rawValue(e)));
                           },
                           {}});
    ASSERT_TRUE(service.canCheck());
    service.checkForUpdates();
    // Already false when checkForUpdates() returns, before any event is processed. That closes the
    // gap in which a second check could start.
    EXPECT_FALSE(service.canCheck());
    service.checkForUpdates();  // refused while the first runs
    ASSERT_TRUE(test::processEventsUntil([&] { return service.canCheck(); }));
    EXPECT_EQ(recording.log, (std::vector<std::string>{"update_check_started", "update_not_found"}));
    // The log shows one start event; the server confirms that the refused check fetched nothing
    // either.
    EXPECT_EQ(server.requests().size(), 1u);

    // Without a feed nothing can start and nothing is fetched.
    UpdateService unconfigured(std::make_unique<StandardUpdaterController>(settings, [] { return UpdaterConfig{}; }),
                               recording.engines());
    EXPECT_FALSE(unconfigured.canCheck());
    EXPECT_FALSE(unconfigured.configured());
    unconfigured.checkForUpdates();
    EXPECT_EQ(server.requests().size(), 1u);

    // The automatic-checks setting is stored.
    service.setAutomaticallyChecks(false);
    // Read from the settings object given to the controller, which shows that the choice went
    // through the service to the store.
    EXPECT_EQ(settings.boolean("updates.automaticallyCheck"), false);
}

}  // namespace UpdateServiceTest
}  // namespace tessary

/*
 * Saves pictures of the deep scan's progress, its report, a follow-up conversation and the folder
 * picker, over a fixture home whose scan results and AI answers are canned. A fixture makes the
 * folders, replaces the session's engines and is then driven in a fixed order: scan, let the
 * report finish, build a view over its states, save. Verdicts, findings and actions point at
 * folders by their place in two lists, so the order of those lists is shared by the answers and
 * the rendering code. Engines can run on other threads, so they work on copies of the lists.
 */
#include "InsightsScreens.h"

#include "ScreenCapture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSession.h"
#include "core/i18n/Localization.h"
#include "core/insights/DeepSessionStore.h"
#include "core/support/Environment.h"
#include "core/support/Settings.h"
#include "ui/insights/DeepAnalysisView.h"
#include "ui/insights/DeepConversationView.h"
#include "ui/insights/DeepDirectoryPicker.h"
#include "ui/insights/DeepReportContent.h"
#include "ui/insights/DeepReportViewState.h"
#include "ui/insights/DeepScanProgressView.h"
#include "ui/insights/InsightsStates.h"
#include "ui/theme/Formatters.h"

namespace fs = std::filesystem;

namespace tessary::screens {
namespace {

using Kind = DeepFollowUpAction::Kind;

ScanItem folder(const fs::path& home, const std::string& relative, std::int64_t size) {
    ScanItem i;
    i.url = FileUrl::directory(home / relative);
    i.name = (home / relative).filename().string();
    i.size = size;
    i.fileCount = 12;
    // The folder is really created, though empty, so its path can be looked up. The size and the
    // file count are claims that nothing on disk backs.
    fs::create_directories(home / relative);
    return i;
}

// An answer is tied to its folder by the id's text, so it has to be made from the same items the
// scanner hands out, or from copies of them. An empty question means there is nothing to ask the
// user.
InsightsService::ItemVerdict verdict(const ScanItem& item, const char* kind, const char* identity, const char* cost,
                                     const char* question = "") {
    InsightsService::ItemVerdict v;
    v.id = item.id.text();
    v.identity = identity;
    v.verdict = kind;
    v.regenerable = "Rebuilt by the build tools the next time the project is opened.";
    v.cost = cost;
    v.question = question;
    return v;
}

// The large folders the deep scan finds in the fixture home.
std::vector<ScanItem> topFolders(const fs::path& home) {
    return {folder(home, "Projects/atlas/DerivedData", 18'400'000'000),
            folder(home, "Library/Application Support/Simulators/runtimes", 9'650'000'000),
            folder(home, "Downloads/Installers", 4'200'000'000),
            folder(home, "Projects/atlas/node_modules", 1'380'000'000),
            folder(home, "Documents/Recordings 2024", 6'900'000'000)};
}

// What a look inside the build products finds.
std::vector<ScanItem> buildFolders(const fs::path& home) {
    const fs::path base = "Projects/atlas/DerivedData";
    // The second folder lies inside the first, so its 5 GB are part of the 9.1 GB. The other four
    // add up to 18 GB, which fits in the 18.4 GB of the folder around them. The inspector relies
    // on this order when it assigns parents.
    return {folder(home, (base / "Build/Products").string(), 9'100'000'000),
            folder(home, (base / "Build/Products/Debug-iphonesimulator").string(), 5'000'000'000),
            folder(home, (base / "Build/Intermediates.noindex").string(), 6'200'000'000),
            folder(home, (base / "Index.noindex").string(), 2'300'000'000),
            folder(home, (base / "Logs").string(), 400'000'000)};
}

// The AI's verdicts on the top folders and its summary.
InsightsService::Outcome reportAnswer(const std::vector<ScanItem>& found) {
    InsightsService::Outcome outcome;
    outcome.verdicts = {
        verdict(found[0], "cleanable", "Xcode build products of the Atlas project", "The next build takes longer."),
        verdict(found[1], "confirm", "Old iOS simulator runtimes", "Tests on these iOS versions need a download again.",
                "Do you still test on iOS 15 and 16?"),
        verdict(found[2], "confirm", "Downloaded installer images", "Installers must be downloaded again."),
        verdict(found[3], "cleanable", "JavaScript packages of Atlas", "Restored by npm install."),
        verdict(found[4], "not_recommended", "Your screen recordings", "Recordings are lost for good."),
    };
    // The byte count is the sum of the two folders marked cleanable: 18.4 GB of build products and
    // 1.38 GB of packages make 19.78 GB, the "about 20 GB" of the text. Change them together.
    outcome.summary = InsightsService::DeepSummary{
        "Most of the space is build output and old simulators",
        "About 20 GB can go without losing anything you made; the simulators and installers are worth a "
        "look first.",
        "High: the build products alone take 18 GB.", 19'780'000'000, "Recordings were left out of every suggestion."};
    return outcome;
}

// The AI's reply to a question about the build products.
DeepFollowUpReply followUpReply(const std::vector<ScanItem>& in) {
    DeepFollowUpReply reply;
    reply.model = "fixture";
    reply.answer =
        "Almost all of it is what Xcode builds from the Atlas sources: the products and the intermediate "
        "files come back with the next build.\n\nThe index only speeds up searching in Xcode; the logs "
        "are old build logs.";
    reply.findings = std::vector{verdict(in[0], "cleanable", "Build products", "Slower next build."),
                                 verdict(in[1], "cleanable", "Simulator build", "Slower next build."),
                                 verdict(in[2], "cleanable", "Intermediate files", "Slower next build."),
                                 verdict(in[3], "confirm", "Code index", "Xcode indexes the project again."),
                                 verdict(in[4], "cleanable", "Build logs", "Old logs are gone.")};
    // The cleanup names the products and the intermediate files, 15.3 GB together. The simulator
    // build is left out because it lies inside the products.
    reply.actions = {{Kind::reviewCleanup,
                      "Clean the build output",
                      "Products and intermediate files are rebuilt by the next build.",
                      {in[0].id.text(), in[2].id.text()}},
                     {Kind::reveal, "Look at the build logs", "Check whether you still need them.", {in[4].id.text()}}};
    return reply;
}

// A session over a fixture home whose AI answers come from the fixture.
struct InsightsFixture {
    // What the report's provider does: answered returns the verdicts, failed returns nothing, and
    // held waits for release() and then answers like the first.
    enum class Report { answered, failed, held };

    InsightsFixture(const fs::path& root, Report report) {
        env.home = root / "home";
        env.systemRoot = root / "root";
        env.dataHome = root / "data";
        env.cacheHome = root / "cache";
        env.stateHome = root / "state";
        env.resources = Environment::fromMachine().resources;
        for (const auto& d : {env.home, env.systemRoot, env.dataHome, env.cacheHome, env.stateHome}) {
            fs::create_directories(d);
        }
        // Not tied to this fixture's life, so the value stays after it is gone; the next fixture
        // sets its own home.
        setHomeFolder(env.home);
        items = topFolders(env.home);
        AppSession::Options options;
        options.environment = env;
        options.isolated = true;
        options.settings = std::make_shared<MemorySettings>();
        session = std::make_unique<AppSession>(DeepSessionStore(root / "report/deep-report.json"), options);
        // Replaced before refreshDiskInfo below, so the disk figures in the pictures come from
        // here and are the same on any machine.
        session->scan().engines.volumeProbe = [] {
            return DiskScanState::VolumeInfo{"/home", 994'662'584'320, 412'000'000'000, 532'000'000'000};
        };
        session->fda().engines.fdaChecker = [] { return true; };
        session->report().engines.serviceConfigured = [] { return true; };
        session->clean().engines.adminPromptAvailable = [] { return true; };
        session->scan().refreshDiskInfo();
        // Copied for the scanner, with the ids the verdicts are made from. A scan that built fresh
        // items could leave the answers without a folder to belong to.
        const auto found = items;
        session->scan().engines.deepScanner = [found](const DiskScanState::ScanProgress&, std::stop_token) {
            return std::vector<ScanGroup>{{GroupKind::deepAnalysis, found}};
        };
        answerReports(report);
        // A question about the build products finds these inside them.
        inside = buildFolders(env.home);
        answerFollowUps();
        states = std::make_unique<InsightsStates>(*session);
    }

    // The report's answer as `report` says, from the fixture's verdicts.
    void answerReports(Report report) {
        const auto found = items;
        // The promise gives out its future once, so this method can run once for a fixture; a
        // second call would throw.
        auto gate = released.get_future().share();
        session->report().engines.deepInsightsProvider =
            [report, gate, found](const std::vector<ScanItem>&, const std::string&,
                                  const InsightsService::RequestContext&) -> std::optional<InsightsService::Outcome> {
            if (report == Report::held) gate.wait();
            if (report == Report::failed) return std::nullopt;
            return reportAnswer(found);
        };
        session->report().engines.insightsProvider = [](const std::vector<ScanItem>&, const std::string&,
                                                        const InsightsService::RequestContext&) {
            return std::optional<InsightsService::Outcome>();
        };
    }

    // A look inside a folder finds the build folders; a question about them
    // gets the fixture's reply.
    void answerFollowUps() {
        const auto found_inside = inside;
        // The session's own function for identifying a folder is kept and used on the folders made
        // on disk, so the identities are worked out the same way as elsewhere in the session.
        const auto probe = session->followUp().engines.inspectionIdentity;
        session->followUp().engines.deepDirectoryInspector = [found_inside, probe](const ScanItem& target, int,
                                                                                   std::stop_token) {
            ScanEngine::DeepDirectoryInspection r;
            r.items = found_inside;
            for (std::size_t i = 0; i < found_inside.size(); ++i) {
                // Item 1, the simulator build, gets the products folder as its parent; the others
                // belong directly to the folder being looked into.
                r.parents[found_inside[i].id] = i == 1 ? found_inside[0].id : target.id;
                r.identities[found_inside[i].id] = probe(found_inside[i].url.path.string()).value_or("");
            }
            r.measuredBytes = 18'400'000'000;
            r.complete = true;
            return r;
        };
        session->followUp().engines.deepFollowUpProvider = [found_inside](const InsightsService::FollowUpContext&,
                                                                          const InsightsService::RequestContext&) {
            return std::optional<DeepFollowUpReply>(followUpReply(found_inside));
        };
    }

    ~InsightsFixture() {
        // A held provider has to be let go first, or its work could not end. The states are built
        // on the session and go before it, and both go before the promise, which the members' own
        // order would destroy first.
        release();
        states.reset();
        session.reset();
    }

    void release() {
        // Setting a promise twice throws, and the held scene releases by hand before the
        // destructor does so again.
        if (!releasedOnce) {
            releasedOnce = true;
            released.set_value();
        }
    }

    void scan() {
        session->scan().startScan("screens");
        waitFor([&] { return session->navigation().flow().kind() == ScanFlow::Case::diagnosis; });
    }

    void waitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Gives up after 20 seconds and returns without saying so; the caller carries on with
        // whatever state has been reached.
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    void finishReport() {
        // In a held fixture release() has to come first, or the report stays pending until the
        // wait runs out. The settling at the end lets the views catch up before a picture is
        // taken.
        waitFor([&] { return !session->report().deepAnalysisPending(); });
        (void)session->waitForAIWork(std::chrono::seconds(20));
        settle();
    }

    Environment env;
    std::vector<ScanItem> items;
    std::vector<ScanItem> inside;
    std::unique_ptr<AppSession> session;
    std::unique_ptr<InsightsStates> states;
    std::promise<void> released;
    bool releasedOnce = false;
};

}  // namespace

// Takes root before out, the reverse of renderFolder. Both are paths, so swapped arguments would
// still compile.
int renderInsights(const fs::path& root, const fs::path& out) {
    int failures = 0;
    const QSize size(1180, 860);
    {
        InsightsFixture fx(root / "deep-scanning", InsightsFixture::Report::answered);
        // No scan runs here: the flow is set by hand, which gives the progress line a fixed path
        // and count.
        fx.session->navigation().setFlow(
            ScanFlow::scanning(tildePath(fx.items[1].url.path) + " \u00B7 2,418 folders measured"));
        DeepScanProgressView view(*fx.states);
        view.resize(size);
        failures += !save(view, out / "deep-scanning.png");
    }
    {
        InsightsFixture fx(root / "deep-preparing", InsightsFixture::Report::held);
        fx.scan();
        DeepAnalysisView view(*fx.states);
        view.resize(size);
        // Saved while the provider is still waiting. The release and the wait after it let the
        // report finish before the view and the session go.
        failures += !save(view, out / "deep-report-preparing.png");
        fx.release();
        fx.finishReport();
    }
    {
        InsightsFixture fx(root / "deep-failed", InsightsFixture::Report::failed);
        fx.scan();
        fx.finishReport();
        DeepAnalysisView view(*fx.states);
        view.resize(size);
        failures += !save(view, out / "deep-report-failed.png");
    }
    {
        InsightsFixture fx(root / "deep-complete", InsightsFixture::Report::answered);
        fx.scan();
        fx.finishReport();
        DeepAnalysisView view(*fx.states);
        view.resize(size);
        // Opens the simulator runtimes, the one folder whose verdict carries a question. The view
        // is then made 1640 high for this picture, to show more of the report at once, and set
        // back for the conversation.
        view.viewState().setExpanded(fx.items[1].id, true);
        view.reportContent()->flush();
        view.resize(size.width(), 1640);
        failures += !save(view, out / "deep-report-complete.png");
        view.resize(size);

        // Asks about the build products, the folder that buildFolders describes. The session and
        // view of the finished report are used again, so the conversation has a report to follow.
        fx.session->followUp().askDeepQuestion("What is in here, and what can I safely remove?", {fx.items[0].id});
        fx.waitFor([&] { return !fx.session->followUp().deepFollowUpPending(); });
        (void)fx.session->waitForAIWork(std::chrono::seconds(20));
        settle();
        view.conversation()->flush();
        if (auto* toggle =
                view.conversation()->findChild<QAbstractButton*>(QStringLiteral("deep.turn.breakdownToggle"))) {
            toggle->click();
        }
        settle();
        failures += !save(view, out / "deep-report-conversation.png");

        // Choosing a folder does nothing here, since the picker is just drawn.
        DeepDirectoryPicker picker(*fx.states, [](const ScanItem&) {});
        failures += !save(picker, out / "deep-directory-picker.png");
    }
    return failures;
}

}  // namespace tessary::screens

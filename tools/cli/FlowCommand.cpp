#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <set>

#include "Command.h"
#include "EventLoop.h"
#include "app/AppSession.h"
#include "core/history/CleanRecordHistoryStore.h"
#include "core/insights/InsightsService.h"
#include "core/support/AppConfig.h"
#include "core/support/Json.h"

namespace tessary::cli {
namespace {

// The options of one road. Each later option (an AI service for the deep
// report, say) adds a field here and, where it acts, a step below.
struct FlowOptions {
    CleanMode mode = CleanMode::quick;
    Environment environment;
    bool cleanAll = false;
    bool confirmed = false;  // --yes: the clean may delete
    std::shared_ptr<const AdminScriptRunner> runner;
    std::filesystem::path reportFolder;
    // The AI service of the deep report, its follow-ups and the notes.
    std::optional<std::string> aiBaseURL;
};

// One road of the disk cleanup: the state, the options, and the steps run in
// order by runFlow. A step returns false when the road ends there (the
// reason is in `stoppedAt`); the output is printed either way.
struct Flow {
    FlowOptions options;
    std::unique_ptr<AppSession> state;
    std::string stoppedAt;
    // Whether the clean handed a record to the history (on the clean's own
    // thread): a record that is then not in the history was not saved.
    std::shared_ptr<std::atomic<bool>> recordHandedOver = std::make_shared<std::atomic<bool>>(false);
};

constexpr auto kScanBound = std::chrono::minutes(30);
constexpr auto kCleanBound = std::chrono::hours(2);

std::expected<FlowOptions, std::string> parseOptions(const Args& args) {
    if (auto bad = args.unknown({"--clean-all", "--runner", "--yes", "--report-dir", "--ai-base-url"}); !bad.empty()) {
        return std::unexpected("unknown option " + bad.front());
    }
    FlowOptions o;
    const auto& words = args.positional();
    if (words.size() != 1 || (words[0] != "quick" && words[0] != "deep")) {
        return std::unexpected(
            "usage: flow quick|deep --home DIR --root DIR [--clean-all] [--runner sh|pkexec] [--yes] [--report-dir "
            "DIR] [--ai-base-url URL]");
    }
    o.mode = words[0] == "quick" ? CleanMode::quick : CleanMode::deep;
    if (!args.has("--home") || !args.has("--root")) return std::unexpected("flow needs --home DIR and --root DIR");
    o.environment = args.environment();
    o.cleanAll = args.has("--clean-all");
    o.confirmed = args.has("--yes");
    const std::string runner = args.value("--runner").value_or("pkexec");
    if (runner == "pkexec") {
        o.runner = std::make_shared<PkexecAdminRunner>();
    } else if (runner == "sh") {
        o.runner = std::make_shared<UnprivilegedShellRunner>();
    } else {
        return std::unexpected("--runner must be sh or pkexec");
    }
    // The state's own files (AI report, scan history, snapshot, settings)
    // live apart from the user's, as in any automated run.
    o.aiBaseURL = args.value("--ai-base-url");
    if (o.aiBaseURL && !AppConfig::isAcceptableBaseURL(*o.aiBaseURL)) {
        return std::unexpected("refused AI service address " + *o.aiBaseURL +
                               ": https only, plain http only to this machine");
    }
    o.reportFolder = args.value("--report-dir")
                         .transform([](const std::string& v) { return std::filesystem::absolute(v); })
                         .value_or(o.environment.dataHome / "Tessary" / "flow");
    return o;
}

bool makeState(Flow& flow) {
    AppSession::Options options;
    options.environment = flow.options.environment;
    options.isolated = true;
    flow.state =
        std::make_unique<AppSession>(DeepSessionStore(flow.options.reportFolder / "deep-report.json"), options);
    flow.state->clean().engines.adminRunner = flow.options.runner;
    flow.state->clean().engines.historyAppender = [append = std::move(flow.state->clean().engines.historyAppender),
                                                   handedOver = flow.recordHandedOver](CleanRecord record) {
        handedOver->store(true);
        if (append) append(std::move(record));
    };
    // Nothing to show a folder to.
    flow.state->navigation().engines.deepRevealProvider = [](const std::vector<std::filesystem::path>&) {};
    flow.state->navigation().engines.finderOpenDirectoryProvider = [](const std::filesystem::path&) { return false; };
    return true;
}

// Folder names of a fixture never go to an AI service nobody asked for: the
// road runs without one (the deep report then fails, and the deep road ends
// after the scan).
bool configureAI(Flow& flow) {
    AppSession& s = *flow.state;
    if (flow.options.aiBaseURL) {
        const Environment& env = flow.options.environment;
        InsightsService::Connection c;
        c.baseURL = *flow.options.aiBaseURL;
        AppConfig::authorize(c.appHeaders, AppConfig::appToken(), AppConfig::deviceIdentifier(env));
        c.home = env.home;
        s.report().engines.insightsProvider = [c](const std::vector<ScanItem>& items, const std::string& lang,
                                                  const InsightsService::RequestContext& context) {
            return InsightsService::explainItems(items, lang, c, context);
        };
        s.report().engines.deepInsightsProvider = [c](const std::vector<ScanItem>& items, const std::string& lang,
                                                      const InsightsService::RequestContext& context) {
            return InsightsService::analyzeDeepDirectories(items, lang, c, context);
        };
        s.followUp().engines.deepFollowUpProvider = [c](const InsightsService::FollowUpContext& body,
                                                        const InsightsService::RequestContext& context) {
            return InsightsService::followUp(body, c, context);
        };
        // The deep scan starts only when a service is configured: the flag is
        // this run's configuration.
        s.report().engines.serviceConfigured = [] { return true; };
        return true;
    }
    const auto none = [](const std::vector<ScanItem>&, const std::string&, const InsightsService::RequestContext&) {
        return std::optional<InsightsService::Outcome>();
    };
    s.report().engines.insightsProvider = none;
    s.report().engines.deepInsightsProvider = none;
    s.followUp().engines.deepFollowUpProvider = [](const InsightsService::FollowUpContext&,
                                                   const InsightsService::RequestContext&) {
        return std::optional<DeepFollowUpReply>();
    };
    return true;
}

bool scan(Flow& flow) {
    AppSession& s = *flow.state;
    QObject::connect(&s.navigation(), &NavigationState::flowChanged, [&s] {
        if (s.navigation().flow().kind() == ScanFlow::Case::scanning && !s.navigation().flow().detail().empty()) {
            std::cerr << s.navigation().flow().detail() << "\n";
        }
    });
    if (flow.options.mode == CleanMode::quick) {
        s.scan().startQuickScan("cli");
    } else {
        s.scan().startScan("cli");
    }
    if (s.navigation().flow().kind() != ScanFlow::Case::scanning) {
        flow.stoppedAt = "scan_refused";
        return false;
    }
    if (!runEventsUntil([&s] { return s.navigation().flow().kind() != ScanFlow::Case::scanning; }, kScanBound)) {
        flow.stoppedAt = "scan_timeout";
        return false;
    }
    return true;
}

// The deep road cannot plan anything before the AI report has given its
// verdicts; without one the road ends after the scan.
bool awaitDeepReport(Flow& flow) {
    AppSession& s = *flow.state;
    if (flow.options.mode != CleanMode::deep) return true;
    if (!runEventsUntil([&s] { return !s.report().deepAnalysisPending(); }, kScanBound)) {
        flow.stoppedAt = "report_timeout";
        return false;
    }
    (void)s.waitForAIWork(std::chrono::seconds(30));
    QCoreApplication::processEvents();
    return true;
}

bool select(Flow& flow) {
    AppSession& s = *flow.state;
    if (!flow.options.cleanAll) return true;
    if (flow.options.mode == CleanMode::quick) {
        for (const auto& group : s.review().groups()) {
            for (const auto& item : group.items) {
                if (s.quickSelection().quickExcludedItemIDs().contains(item.id))
                    s.quickSelection().toggleQuickItem(item, group.kind);
            }
        }
    } else {
        for (const auto& item : s.review().deepKnownItems()) {
            if (!s.review().isItemSelected(item) && !s.review().isDeepPlanItemUnavailable(item))
                s.review().setDeepItemSelected(item, true);
        }
    }
    return true;
}

bool plan(Flow& flow) {
    AppSession& s = *flow.state;
    if (flow.options.mode == CleanMode::quick) {
        s.quickSelection().proceedToQuickPlan();
    } else {
        s.review().proceedToDeepPlan();
    }
    if (s.navigation().flow().kind() != ScanFlow::Case::plan) {
        flow.stoppedAt =
            flow.options.mode == CleanMode::deep && !s.review().canReviewDeepPlan() ? "no_deep_plan" : "nothing_chosen";
        return false;
    }
    return true;
}

bool clean(Flow& flow) {
    AppSession& s = *flow.state;
    if (!flow.options.confirmed) {
        flow.stoppedAt = "not_confirmed";
        return false;
    }
    QObject::connect(&s.clean(), &CleanState::cleanProgressChanged, [&s] {
        if (const auto& p = s.clean().cleanProgress()) {
            std::cerr << "cleaned " << p->completedItems << "/" << p->totalItems << ", " << p->freedBytes
                      << " bytes freed" << (p->awaitingAuthorization ? " (awaiting authorization)" : "") << "\n";
        }
    });
    s.clean().startClean();
    if (s.navigation().flow().kind() != ScanFlow::Case::cleaning) {
        flow.stoppedAt = "clean_refused";
        return false;
    }
    if (!runEventsUntil(
            [&s] { return s.navigation().flow().kind() == ScanFlow::Case::done && !s.clean().cleanRunning(); },
            kCleanBound)) {
        flow.stoppedAt = "clean_timeout";
        return false;
    }
    return true;
}

Json::Value resultJson(const CleanResult& r) {
    Json::Value out = Json::Value::object();
    out["freedBytes"] = r.freedBytes;
    out["fileCount"] = r.fileCount;
    out["duration"] = r.duration;
    out["cleanedItems"] = Json::Value::array();
    for (const auto& item : r.cleanedItems) out["cleanedItems"].push_back(toJson(item));
    out["failedCount"] = r.failedCount;
    out["failures"] = Json::Value::array();
    for (const auto& f : r.failures) out["failures"].push_back(toJson(f));
    out["records"] = Json::Value::array();
    for (const auto& rec : r.records) out["records"].push_back(toJson(rec));
    return out;
}

Json::Value output(const Flow& flow, const std::optional<CleanRecord>& record,
                   const std::optional<std::string>& historyFailure) {
    const AppSession& s = *flow.state;
    Json::Value out = Json::Value::object();
    out["mode"] = flow.options.mode == CleanMode::quick ? "quick" : "deep";
    out["scanID"] =
        s.review().currentDiskScanID() ? Json::Value(*s.review().currentDiskScanID()) : Json::Value(nullptr);
    out["flow"] = std::string(s.navigation().flow().caseName());
    out["stoppedAt"] = flow.stoppedAt.empty() ? Json::Value(nullptr) : Json::Value(flow.stoppedAt);
    out["groups"] = Json::Value::array();
    for (const auto& g : s.review().groups()) out["groups"].push_back(toJson(g));
    out["result"] = s.clean().cleanResult() ? resultJson(*s.clean().cleanResult()) : Json::Value(nullptr);
    if (flow.options.mode == CleanMode::deep) {
        // The AI report as it is stored, and why its request failed, if it did.
        out["report"] = s.report().deepSession() ? toJson(*s.report().deepSession()) : Json::Value(nullptr);
        out["reportFailed"] = s.report().deepAnalysisFailed();
        Json::Value failure = nullptr;
        if (const auto& f = s.report().deepAnalysisFailure()) {
            failure = toJson(*f);
            failure["messageKey"] = std::string(f->messageKey());
        }
        out["reportFailure"] = failure;
    }
    out["history"] = record ? toJson(*record) : Json::Value(nullptr);
    out["historyFailure"] = historyFailure ? Json::Value(*historyFailure) : Json::Value(nullptr);
    return out;
}

int runFlow(const Args& args) {
    auto options = parseOptions(args);
    if (!options) return fail(options.error());

    const auto app = makeCoreApplication();

    Flow flow{*options, nullptr, {}};
    const std::vector<bool (*)(Flow&)> steps = {makeState, configureAI, scan, awaitDeepReport, select, plan, clean};
    for (auto step : steps) {
        if (!step(flow)) break;
    }

    // Everything the road wrote is on disk before the history is read back.
    if (!flow.state->prepareForQuit(std::chrono::minutes(5))) return fail("pending writes did not finish");
    // A history that cannot be written or read never hides what the clean
    // did: the outcome is printed with the history's failure beside it.
    std::optional<CleanRecord> record;
    std::optional<std::string> historyFailure;
    if (flow.state->clean().cleanResult()) {
        auto records = CleanRecordHistoryStore(CleanRecordHistoryStore::defaultURL(options->environment)).load();
        if (!records) {
            historyFailure = "the cleanup history cannot be read: " + records.error().describe();
        } else {
            for (const auto& r : *records) {
                if (r.sourceScanID == flow.state->review().currentDiskScanID()) {
                    record = r;
                    break;
                }
            }
            if (!record && flow.recordHandedOver->load()) historyFailure = "the cleanup record was not saved";
        }
    }
    std::cout << output(flow, record, historyFailure).dump(-1, ' ', false, Json::Value::error_handler_t::replace)
              << "\n";
    flow.state.reset();
    if (historyFailure) return fail(*historyFailure);
    // A road that ended because a step timed out or was refused did not do
    // what was asked; one that stopped where the user's answer was needed did.
    static const std::set<std::string> failures = {"scan_timeout", "clean_timeout", "report_timeout", "scan_refused",
                                                   "clean_refused"};
    if (failures.contains(flow.stoppedAt)) return fail(flow.stoppedAt);
    return 0;
}

const Registrar kFlow{
    Command{"flow",
            "flow quick|deep --home DIR --root DIR [--clean-all] [--runner sh|pkexec] [--yes] [--report-dir DIR] "
            "[--ai-base-url URL]",
            "Drives the application state through a whole disk cleanup: scan, the default selection (every item "
            "with --clean-all), plan and, with --yes, the clean; prints the result and its history record.",
            {"--clean-all", "--yes"},
            runFlow},
};

}  // namespace
}  // namespace tessary::cli

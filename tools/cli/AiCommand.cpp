/*
 * Sends one request, read from a JSON file, to the insights service and prints the decoded reply
 * as JSON on standard output. Arguments, service address and file are checked first; then a
 * connection and a request context are built, and the mode word picks one of three service calls.
 * A deep or explain request goes through readItems, while a follow-up body is decoded directly.
 * When a call gives no result, the failure capture shared through the context supplies what
 * printFailure reports.
 */
#include <iostream>

#include "Command.h"
#include "core/insights/InsightsService.h"
#include "core/support/AppConfig.h"
#include "platform/RegularFile.h"

namespace tessary::cli {
namespace {

constexpr std::string_view kAiUsage =
    "ai deep|explain|followup --base-url URL REQUEST.json [--lang CODE] [--session ID] [--turn ID]";

// A request names a deep scan's folders: a few megabytes at most.
std::optional<std::string> readFile(const std::string& path) {
    // The limit is 64 MiB (64 * 1,048,576 = 67,108,864 bytes), and symbolic links are followed.
    // The reason for a failed read is dropped, so the caller can say just that the file cannot be
    // read.
    auto text = RegularFile::read(path, 64u << 20, RegularFile::Links::follow);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// The folders of a deep or explain request: an array (or an object with
// "items") whose elements are scan items in their stored form, or report
// entries {"id", "item"} that keep the item's id.
std::expected<std::vector<ScanItem>, std::string> readItems(const Json::Value& doc) {
    // Points into the caller's document instead of copying it, so doc must outlive the loop.
    const Json::Value* list = &doc;
    if (doc.is_object()) {
        if (!doc.contains("items")) return std::unexpected("the request has no \"items\"");
        list = &doc["items"];
    }
    if (!list->is_array()) return std::unexpected("\"items\" is not an array");
    std::vector<ScanItem> items;
    for (const auto& element : *list) {
        // Both keys are required to treat an element as a report entry; with just one of them it
        // is decoded as a scan item itself.
        const bool entry = element.is_object() && element.contains("item") && element.contains("id");
        // One bad element refuses the whole request. The number in the message is the count of
        // items accepted so far, which is the zero-based position: if the third element fails, it
        // says "item 2".
        auto item = Json::decode<ScanItem>(entry ? element["item"] : element);
        if (!item) return std::unexpected("item " + std::to_string(items.size()) + ": " + item.error().message);
        if (entry) {
            auto id = element["id"].is_string() ? Uuid::parse(element["id"].get<std::string>()) : std::nullopt;
            if (!id) return std::unexpected("item " + std::to_string(items.size()) + ": \"id\" is not a UUID");
            // The entry's id replaces whatever id decoding gave the item, so a reply can be
            // matched to the report.
            item->id = *id;
        }
        items.push_back(std::move(*item));
    }
    return items;
}

// Reports a failed call twice: as a JSON object on standard output for programs, and as a short
// line through fail, whose value becomes the exit code. "failure" is null when nothing was
// captured, and the HTTP status is added just when there is one.
int printFailure(const InsightsService::FailureCapture& capture, const std::filesystem::path& logFile) {
    Json::Value out = Json::Value::object();
    if (auto failure = capture.failure()) {
        out["failure"] = Json::write(*failure);
        out["messageKey"] = std::string(failure->messageKey());
    } else {
        out["failure"] = nullptr;
    }
    out["log"] = logFile.string();
    std::cout << Json::dump(out) << "\n";
    if (auto failure = capture.failure()) {
        std::string line = "the request failed: " + std::string(Json::enumText(failure->reason));
        if (failure->status) line += " (HTTP " + std::to_string(*failure->status) + ")";
        return fail(line);
    }
    return fail("no usable reply; see " + logFile.string());
}

int runAi(const Args& args) {
    if (auto unknown = args.unknown({"--base-url", "--lang", "--session", "--turn"}); !unknown.empty()) {
        return fail("unknown option " + unknown.front() + " (usage: " + std::string(kAiUsage) + ")");
    }
    const auto& words = args.positional();
    if (words.size() != 2 || (words[0] != "deep" && words[0] != "explain" && words[0] != "followup")) {
        return fail("usage: " + std::string(kAiUsage));
    }
    const std::string mode = words[0];
    const Environment env = args.environment();

    std::string base = args.value("--base-url").value_or(AppConfig::productionBaseURL());
    if (base.empty()) return fail("no service address: give --base-url");
    // Checked before the app token is put into the headers, so the token is not sent to a refused
    // address.
    if (!AppConfig::isAcceptableBaseURL(base)) {
        return fail("refused service address " + base + ": https only, plain http only to this machine");
    }

    auto text = readFile(words[1]);
    if (!text) return fail("cannot read " + words[1]);
    auto doc = Json::parseText(*text);
    if (!doc) return fail(words[1] + " is not JSON: " + doc.error().message);

    // The connection keeps a plain pointer to this log, so the log has to live until the call has
    // returned.
    AIDiagnostics log(AIDiagnostics::logURL(env, AIDiagnostics::isTestRun()));
    InsightsService::Connection connection;
    connection.baseURL = base;
    AppConfig::authorize(connection.appHeaders, AppConfig::appToken(), AppConfig::deviceIdentifier(env));
    connection.diagnostics = &log;
    connection.home = env.home;

    // Shared with the request context, so the details can still be read here after the call comes
    // back without a result.
    auto capture = std::make_shared<InsightsService::FailureCapture>();
    InsightsService::RequestContext context;
    context.deepSessionID = args.value("--session");
    context.deepRequestID = args.value("--turn");
    context.failureCapture = capture;

    // Progress goes to standard error, which leaves standard output to the JSON.
    std::cerr << "ai: sending " << mode << " to " << base << "\n";
    Json::Value result;
    if (mode == "followup") {
        auto body = Json::decode<InsightsService::FollowUpContext>(*doc);
        if (!body) return fail(words[1] + " is not a follow-up body: " + body.error().message);
        auto reply = InsightsService::followUp(*body, connection, context);
        // Flushed before any failure is printed, because that message sends the reader to the log
        // file.
        log.flush();
        if (!reply) return printFailure(*capture, log.url());
        result = Json::write(*reply);
    } else {
        auto items = readItems(*doc);
        if (!items) return fail(words[1] + ": " + items.error());
        if (items->empty()) return fail(words[1] + " lists no items");
        std::string lang = args.value("--lang").value_or("");
        // The language comes from --lang, then from a "lang" string in the request object, then
        // "en". A bare array has no such key, so without --lang it is sent as "en"; an empty
        // string counts as not given.
        if (lang.empty() && doc->is_object() && (*doc)["lang"].is_string()) lang = (*doc)["lang"].get<std::string>();
        if (lang.empty()) lang = "en";
        auto outcome = mode == "deep" ? InsightsService::analyzeDeepDirectories(*items, lang, connection, context)
                                      : InsightsService::explainItems(*items, lang, connection, context);
        log.flush();
        if (!outcome) return printFailure(*capture, log.url());
        result = Json::write(*outcome);
    }
    std::cout << Json::dump(result) << "\n";
    return 0;
}

const Registrar kAi{Command{"ai",
                            kAiUsage,
                            "Sends one request to the AI analysis service and prints the decoded reply or the "
                            "failure (folders as scan items, or a follow-up body).",
                            {},
                            runAi}};

}  // namespace
}  // namespace tessary::cli

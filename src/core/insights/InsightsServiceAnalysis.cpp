// The explain-items and deep-analysis calls, their bodies and replies, and the
// rules that hide the home folder.

#include <sys/statvfs.h>

#include <algorithm>
#include <limits>

#include "core/insights/InsightsService.h"
#include "core/insights/InsightsText.h"

namespace tessary {
namespace InsightsService {
namespace {

// Caps at the largest signed 64-bit value, since a plain cast of anything larger would come out
// negative: 2^63 gives 9223372036854775807.
std::int64_t clampToInt64(unsigned long long v) {
    constexpr auto max = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(v, max));
}

// Encodes a body; nothing when the encoder fails (it is not expected to: text
// that is not UTF-8 is replaced rather than refused).
template <class Body>
std::optional<std::string> encodeBody(const Body& body) {
    try {
        return Json::encode(body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The shared route of both public calls; `includeDiskContext` picks the logged operation, the node
// budget, the body type and the timeout together. An empty item list returns nothing before
// anything is encoded, logged or sent; a failed encoding and a missing reply also give nothing.
std::optional<Outcome> analyzeDirectories(const std::vector<ScanItem>& items, std::string_view endpoint,
                                          std::string_view languageCode, bool includeDiskContext,
                                          const Connection& connection, const RequestContext& context) {
    if (items.empty()) return std::nullopt;
    const auto operation =
        includeDiskContext ? AIDiagnostics::Operation::deepAnalysis : AIDiagnostics::Operation::explainItems;
    // Only the deep call shares one node budget among all its items; the other call is held by the
    // per-item cap alone.
    auto payloads =
        itemPayloads(items, includeDiskContext ? std::optional(deepNodeBudget) : std::nullopt, connection.home);
    std::optional<std::string> body;
    if (includeDiskContext) {
        const auto disk = diskContext(connection.home);
        // `payloads` is moved into whichever body is built, so it must not be read after this
        // branch.
        body = encodeBody(DeepRequest{std::move(payloads), std::string(languageCode), disk.totalBytes, disk.freeBytes});
    } else {
        body = encodeBody(Request{std::move(payloads), std::string(languageCode)});
    }
    if (!body) {
        connection.log().failure(operation, AIDiagnostics::Reason::encodingFailed);
        return std::nullopt;
    }
    const auto request =
        makeRequest(connection, context, endpoint, includeDiskContext ? deepAnalysisTimeout : explainTimeout,
                    std::move(*body), false);
    auto reply = sendAIRequest<Response>(request, connection, context);
    if (!reply) return std::nullopt;
    // Only the exact source "fallback" clears `fromModel`. A reply without a source compares
    // unequal to it and so counts as coming from the model.
    return Outcome{std::move(reply->explanations), reply->source != std::optional<std::string>("fallback"),
                   std::move(reply->summary)};
}

}  // namespace

// The key strings are the body's format: a key changed here must change in the matching `fromJson`
// too, or a written body can no longer be read back. The same holds for each pair below.
Json::Value toJson(const Request& r) {
    Json::Value j = Json::Value::object();
    Json::put(j, "items", r.items);
    Json::put(j, "lang", r.lang);
    return j;
}

void fromJson(const Json::Value& j, Request& r) {
    Json::req(j, "items", r.items);
    Json::req(j, "lang", r.lang);
}

Json::Value toJson(const DeepRequest& r) {
    Json::Value j = Json::Value::object();
    Json::put(j, "items", r.items);
    Json::put(j, "lang", r.lang);
    Json::put(j, "diskTotalBytes", r.diskTotalBytes);
    Json::put(j, "diskFreeBytes", r.diskFreeBytes);
    return j;
}

void fromJson(const Json::Value& j, DeepRequest& r) {
    Json::req(j, "items", r.items);
    Json::req(j, "lang", r.lang);
    Json::req(j, "diskTotalBytes", r.diskTotalBytes);
    Json::req(j, "diskFreeBytes", r.diskFreeBytes);
}

Json::Value toJson(const Response& r) {
    Json::Value j = Json::Value::object();
    Json::put(j, "explanations", r.explanations);
    Json::putOpt(j, "source", r.source);
    Json::putOpt(j, "summary", r.summary);
    return j;
}

// A reply may lack its source or summary, but not its explanations.
void fromJson(const Json::Value& j, Response& r) {
    Json::req(j, "explanations", r.explanations);
    Json::opt(j, "source", r.source);
    Json::opt(j, "summary", r.summary);
}

Json::Value toJson(const Outcome& o) {
    Json::Value j = Json::Value::object();
    Json::put(j, "verdicts", o.verdicts);
    Json::put(j, "fromModel", o.fromModel);
    Json::putOpt(j, "summary", o.summary);
    return j;
}

void fromJson(const Json::Value& j, Outcome& o) {
    Json::req(j, "verdicts", o.verdicts);
    Json::req(j, "fromModel", o.fromModel);
    Json::opt(j, "summary", o.summary);
}

std::string sanitizePath(const FileUrl& url, const std::filesystem::path& home) {
    return InsightsText::hideHomeInPath(url.path.string(), home);
}

std::string sanitizeText(std::string_view text, const std::filesystem::path& home) {
    return InsightsText::hideHomeInText(text, home);
}

// `nodes` is an upper limit: the tree takes that many descendants from the front of the evidence,
// or all of them when there are fewer. Only the path and the hint are rewritten here; the evidence
// fields are copied as the scan left them.
ItemPayload itemPayload(const ScanItem& item, std::size_t nodes, const std::filesystem::path& home) {
    // An item without evidence falls back to a default one, so the copies below need no test for
    // it.
    const DirEvidence evidence = item.evidence.value_or(DirEvidence{});
    ItemPayload p;
    p.id = item.id.text();
    p.path = sanitizePath(item.url, home);
    p.sizeBytes = item.size;
    p.fileCount = item.fileCount;
    // The item's description is free text made by the scan and may quote a
    // path, so it passes the same rule as every other text sent.
    p.hint = sanitizeText(item.detail, home);
    p.extensions = evidence.extensions;
    p.topChildren = evidence.topChildren;
    p.markers = evidence.markers;
    p.namingPattern = evidence.namingPattern;
    // This bound keeps the loop inside `descendants` whatever limit the caller passes.
    const std::size_t n = std::min(nodes, evidence.descendants.size());
    p.tree.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& node = evidence.descendants[i];
        p.tree.push_back(TreePayload{node.path, node.sizeBytes, node.fileCount});
    }
    return p;
}

// Shares the budget out in item order, so earlier items are served first. With a cap of 40 per
// item and a budget of 100, three items of 50 descendants each would get 40, 40 and 20 nodes.
std::vector<ItemPayload> itemPayloads(const std::vector<ScanItem>& items, std::optional<std::size_t> nodeBudget,
                                      const std::filesystem::path& home) {
    std::vector<ItemPayload> out;
    out.reserve(items.size());
    // Without a budget the count starts at the largest possible value, so it never becomes the
    // smallest of the three limits below.
    std::size_t remaining = nodeBudget.value_or(std::numeric_limits<std::size_t>::max());
    for (const auto& item : items) {
        const std::size_t available = item.evidence ? item.evidence->descendants.size() : 0;
        const std::size_t n = std::min({nodesPerItem, remaining, available});
        // `n` is at most `remaining`, so this unsigned subtraction cannot wrap round.
        remaining -= n;
        // An item still gets its payload when the budget is used up, only with an empty tree; the
        // result has one entry per item, in the same order.
        out.push_back(itemPayload(item, n, home));
    }
    return out;
}

// Measures the file system that holds the home folder. An empty path or a failed call gives a
// default `DiskContext` rather than an error, and the deep call is sent all the same.
DiskContext diskContext(const std::filesystem::path& home) {
    struct statvfs vfs {};
    if (home.empty() || ::statvfs(home.c_str(), &vfs) != 0) return {};
    // `statvfs` counts blocks in units of `f_frsize`; `f_bsize` stands in only when that field is
    // zero. With a unit of 4096, 1000000 blocks make 4096000000 bytes.
    const unsigned long long unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    // Free space as the user can use it: blocks reserved for root do not count.
    return DiskContext{clampToInt64(static_cast<unsigned long long>(vfs.f_blocks) * unit),
                       clampToInt64(static_cast<unsigned long long>(vfs.f_bavail) * unit)};
}

// Sends the plain body: items and language, with no disk figures and no shared node budget.
std::optional<Outcome> explainItems(const std::vector<ScanItem>& items, std::string_view languageCode,
                                    const Connection& connection, const RequestContext& context) {
    return analyzeDirectories(items, explainItemsEndpoint, languageCode, false, connection, context);
}

// Takes the same route with the disk context on, which also brings in the node budget and the deep
// timeout.
std::optional<Outcome> analyzeDeepDirectories(const std::vector<ScanItem>& items, std::string_view languageCode,
                                              const Connection& connection, const RequestContext& context) {
    return analyzeDirectories(items, deepAnalysisEndpoint, languageCode, true, connection, context);
}

}  // namespace InsightsService
}  // namespace tessary

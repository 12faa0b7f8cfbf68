/*
 * Inspects a single folder and prints what was found as JSON, with a line of counts and timing on
 * standard error. runInspect checks the folder, overrides the engine's default limits with those
 * given, wraps the folder in a ScanItem and hands it to the scan engine.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>

#include "Command.h"
#include "core/scan/DeepInspection.h"
#include "core/support/Json.h"

namespace tessary::cli {
namespace {

namespace fs = std::filesystem;

// Returns nothing for a missing, malformed, negative or too large value alike. For "12x" stoll
// reads 12 but uses two of three characters, so it is refused.
std::optional<std::int64_t> number(const Args& args, std::string_view flag) {
    auto v = args.value(flag);
    if (!v) return std::nullopt;
    try {
        std::size_t used = 0;
        const long long n = std::stoll(*v, &used);
        if (used != v->size() || n < 0) return std::nullopt;
        return n;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A map keyed by item identifier is stored as a flat array alternating key
// and value.
template <class V>
Json::Value flatMap(const std::map<Uuid, V>& map) {
    // Two entries give four elements: key, value, key, value. Readers must take them in pairs; the
    // order follows the map's keys.
    Json::Value out = Json::Value::array();
    for (const auto& [key, value] : map) {
        out.push_back(Json::write(key));
        out.push_back(Json::write(value));
    }
    return out;
}

int runInspect(const Args& args) {
    if (auto bad = args.unknown({"--entry-limit", "--limit", "--time-limit"}); !bad.empty()) {
        return fail("unknown option " + bad.front());
    }
    if (args.positional().size() != 1) return fail("inspect needs one folder");
    const fs::path folder = fs::absolute(args.positional().front());
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder is refused. With ec passed in, a
    // missing path gives this message and no exception.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return fail(folder.string() + " is not a folder");
    if (auto bad = unusableFolder("folder", folder)) return fail(*bad);

    ScanEngine::InspectionLimits limits;
    // Presence is tested first because number() cannot tell a missing option from a bad one. An
    // absent option keeps the default limit.
    if (args.has("--entry-limit")) {
        auto n = number(args, "--entry-limit");
        if (!n) return fail("--entry-limit needs a whole number");
        limits.entryLimit = *n;
    }
    if (args.has("--limit")) {
        auto n = number(args, "--limit");
        if (!n) return fail("--limit needs a whole number");
        // Capped before the cast, so a huge number cannot overflow int: 5000 becomes 1000.
        limits.limit = static_cast<int>(std::min<std::int64_t>(*n, 1000));
    }
    if (args.has("--time-limit")) {
        auto n = number(args, "--time-limit");
        if (!n) return fail("--time-limit needs a whole number of seconds");
        limits.timeLimit = std::chrono::duration<double>(static_cast<double>(*n));
    }

    const Environment env = args.environment();
    ScanItem item;
    item.url = FileUrl::directory(folder);
    item.name = folder.filename().string();

    const auto start = std::chrono::steady_clock::now();
    const auto inspection = ScanEngine::inspectDeepDirectory(item, env.home, limits);
    std::cerr << "inspect: " << inspection.items.size() << " items, "
              << (inspection.complete ? "complete" : "incomplete") << ", "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() << " ms\n";

    Json::Value out = Json::Value::object();
    Json::put(out, "items", inspection.items);
    // Written through flatMap because these maps have Uuid keys.
    out["parents"] = flatMap(inspection.parents);
    out["identities"] = flatMap(inspection.identities);
    Json::put(out, "measuredBytes", inspection.measuredBytes);
    Json::put(out, "complete", inspection.complete);
    std::cout << Json::dump(out) << "\n";
    return 0;
}

// The flag list is empty because the limit options each take a value.
const Registrar kInspect{
    Command{"inspect",
            "inspect DIR [--entry-limit N] [--limit N] [--time-limit SECONDS] [--home DIR]",
            "Looks inside one folder as a follow-up question of the deep report does and prints the inspection "
            "(items with their evidence, parents, identities, measured bytes, completeness) as JSON.",
            {},
            runInspect}};

}  // namespace
}  // namespace tessary::cli

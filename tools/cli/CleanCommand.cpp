/*
 * Removes the items listed in a plan file and prints one line of JSON holding the outcomes. The
 * command line is checked first, then the whole plan is read, and only then does
 * DiskCleanExecution start with the chosen script runner. Progress goes to standard error while it
 * works.
 */
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include "Command.h"
#include "core/clean/DiskCleanExecution.h"
#include "core/support/Json.h"
#include "platform/RegularFile.h"

namespace tessary::cli {
namespace {

// The plan: an array of items in their stored JSON form, or an object whose
// "items" holds that array (a stored group).
std::expected<std::vector<ScanItem>, std::string> readPlan(const std::string& path) {
    // A plan lists a scan's items: as large as a scan snapshot may be.
    const auto text = RegularFile::read(path, 512u << 20, RegularFile::Links::follow);
    // The error is an errno value; EFBIG stands for the size limit and gets its own wording, the
    // others use the system's text.
    if (!text)
        return std::unexpected(
            "cannot read " + path + ": " +
            (text.error() == EFBIG ? std::string("larger than 512 MiB") : std::strerror(text.error())));
    auto parsed = Json::parseText(*text);
    if (!parsed) return std::unexpected(path + " is not JSON");
    Json::Value doc = std::move(*parsed);
    const Json::Value* list = &doc;
    // An object without "items" stays selected as it is and is refused by the array check below.
    if (doc.is_object() && doc.contains("items")) list = &doc["items"];
    if (!list->is_array()) return std::unexpected(path + " holds no list of items");
    std::vector<ScanItem> items;
    for (std::size_t i = 0; i < list->size(); ++i) {
        // fromJson throws on an item it cannot read. The whole plan is then refused, so a partly
        // readable plan removes nothing.
        try {
            ScanItem item;
            fromJson((*list)[i], item);
            items.push_back(std::move(item));
        } catch (const std::exception& e) {
            return std::unexpected("item " + std::to_string(i) + " of " + path + " is unreadable: " + e.what());
        }
    }
    return items;
}

// A key is present only if the outcome has that part, so a reader must test for "record" and
// "failure" instead of expecting null.
Json::Value outcomeJson(const DiskCleanOutcome& o) {
    Json::Value out = Json::Value::object();
    if (o.record) out["record"] = toJson(*o.record);
    if (o.failure) out["failure"] = toJson(*o.failure);
    return out;
}

int runClean(const Args& args) {
    if (auto unknown = args.unknown({"--runner", "--yes"}); !unknown.empty()) {
        return fail("unknown option " + unknown.front());
    }
    if (args.positional().size() != 1)
        return fail("usage: clean PLAN.json --yes [--home DIR] [--root DIR] [--runner sh|pkexec]");
    // Stops before the plan is even opened.
    if (!args.has("--yes")) return fail("refusing to delete anything without --yes");
    const std::string runnerName = args.value("--runner").value_or("pkexec");
    // Owned here and lent to the execution by reference, so it lives until the run is over.
    std::unique_ptr<AdminScriptRunner> runner;
    if (runnerName == "pkexec") {
        runner = std::make_unique<PkexecAdminRunner>();
    } else if (runnerName == "sh") {
        runner = std::make_unique<UnprivilegedShellRunner>();
    } else {
        return fail("--runner must be sh or pkexec");
    }
    auto items = readPlan(args.positional().front());
    if (!items) return fail(items.error());

    const Environment env = args.environment();
    const CleanServices services = CleanServices::standard(env);
    const auto roots = AdminCleaner::Roots::of(env);
    auto outcomes =
        DiskCleanExecution::run(*items, roots, *runner, services, [](const DiskCleanExecution::Progress& p) {
            std::cerr << "cleaned " << p.completed << "/" << p.total << ", " << p.freedBytes << " bytes freed\n";
        });

    Json::Value out = Json::Value::array();
    for (const auto& o : outcomes) out.push_back(outcomeJson(o));
    // Linux file names may hold bytes that are not valid UTF-8, and a strict dump would throw on
    // them after the items are already gone. Such bytes are printed as the replacement character
    // instead.
    std::cout << out.dump(-1, ' ', false, Json::Value::error_handler_t::replace) << "\n";
    // Items that failed do not change the exit code; they show up in the printed outcomes.
    return 0;
}

const Registrar kClean{
    Command{"clean",
            "clean PLAN.json --yes [--home DIR] [--root DIR] [--runner sh|pkexec]",
            "Removes the items of a plan (stored JSON items) for good and prints one outcome per item as JSON. "
            "Administrator items go to one script run by pkexec, or by an unprivileged shell with --runner sh.",
            {"--yes"},
            runClean}};

}  // namespace
}  // namespace tessary::cli

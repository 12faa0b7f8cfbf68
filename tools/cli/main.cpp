/*
 * Turns the command line into one call of a registered command and returns its exit status. main
 * finds the command first, because its boolean flags decide how Args splits the remaining words.
 * Args never stops at a bad word; it keeps the first complaint and main reports it after handling
 * --help. Shared checks of numbers, language and folders follow, then journal recovery, and only
 * then the command runs. Commands read their flags through Args and get their folders and tools
 * from environment().
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Command.h"
#include "core/folder/FolderReplacementJournal.h"
#include "core/i18n/LocalizationManager.h"
#include "core/media/ScratchSpace.h"
#include "platform/TaskFailure.h"

namespace tessary::cli {
namespace {

std::vector<Command>& registry() {
    // A function-local static is built on first use, so a command registered during static
    // initialization of another source file finds a ready vector whatever the initialization
    // order.
    static std::vector<Command> all;
    return all;
}

const std::vector<std::string_view> kRootFlags = {"--home",  "--root",  "--resources", "--data",
                                                  "--cache", "--state", "--tool"};
// Stored without dashes because each name serves twice: as the flag "--git" and as the key "git"
// in env.tools.
const std::vector<std::string_view> kToolFlags = {"git",    "simctl",  "pkgutil",   "codesign",
                                                  "ffmpeg", "ffprobe", "launchctl", "osascript"};
// Flags that may be given more than once; every other flag once at most.
const std::vector<std::string_view> kRepeatableFlags = {"--tool", "--select"};

// Whole-number flags, checked alike for every command: the least value each
// takes (a size is never negative, a count of threads or entries never 0).
struct NumberFlag {
    std::string_view name;
    std::int64_t least;
};
constexpr NumberFlag kNumberFlags[] = {{"--concurrency", 1}, {"--entry-limit", 1}, {"--limit", 1},
                                       {"--time-limit", 1},  {"--minimum", 0},     {"--min-size", 0}};

std::optional<std::string> badNumber(const Args& args) {
    for (const NumberFlag& flag : kNumberFlags) {
        const auto text = args.value(flag.name);
        if (!text) continue;
        std::int64_t n = 0;
        const char* end = text->data() + text->size();
        // The whole text must be consumed: "12x" stops at x and is refused, and a number too large
        // for 64 bits sets error. "-3" gets past the flag parser as a value and is refused here by
        // the least value.
        auto [last, error] = std::from_chars(text->data(), end, n);
        if (error != std::errc{} || last != end || n < flag.least) {
            return std::string(flag.name) + " needs a whole number of at least " + std::to_string(flag.least) + " (\"" +
                   *text + "\" is not one)";
        }
    }
    return std::nullopt;
}

std::optional<std::string> badLanguage(const Args& args) {
    const auto code = args.value("--lang");
    if (!code) return std::nullopt;
    std::string valid;
    for (const auto& language : LocalizationManager::supported()) {
        // The list of codes is collected while searching and is used only when the loop ends
        // without a match.
        if (language.code == *code) return std::nullopt;
        valid += (valid.empty() ? "" : ", ") + std::string(language.code);
    }
    return "unknown language " + *code + " (valid: " + valid + ")";
}

// The flags a command's usage line names: a flag at the end of the line that
// the command does not know is an unknown option, not one missing its value.
bool usageNames(const Command& command, std::string_view flag) {
    // Folder and tool flags count as named for each command, even where its usage line leaves them
    // out.
    if (std::find(kRootFlags.begin(), kRootFlags.end(), flag) != kRootFlags.end()) return true;
    for (std::string_view tool : kToolFlags)
        if (flag == "--" + std::string(tool)) return true;
    std::string_view usage = command.usage;
    for (auto at = usage.find(flag); at != std::string_view::npos; at = usage.find(flag, at + 1)) {
        // A hit counts only when the flag ends there. Searching for --min in a usage with
        // --min-size finds a '-' next and goes on, while --min-size followed by a space matches.
        const auto after = at + flag.size();
        const bool ends =
            after == usage.size() || !(std::isalnum(static_cast<unsigned char>(usage[after])) || usage[after] == '-');
        if (ends) return true;
    }
    return false;
}

void printHelp() {
    std::cout << "tessary-cli: headless entry to the Tessary engines (developer tool)\n\n"
                 "Usage: tessary-cli COMMAND [ARGS...]\n\n"
                 "Commands:\n";
    // Sorts a copy, so the registry keeps its registration order.
    auto sorted = registry();
    std::sort(sorted.begin(), sorted.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
    for (const auto& c : sorted) {
        std::cout << "  " << c.usage << "\n      " << c.summary << "\n";
    }
    std::cout << "\nCommon options: --home DIR, --root DIR, --resources DIR, --data DIR, --cache DIR, --state DIR,\n"
                 "                --tool NAME=PATH, or --git/--simctl/--pkgutil/--codesign/--ffmpeg/--ffprobe PATH.\n"
                 "--version prints the version.\n"
                 "Output is JSON on standard output; progress goes to standard error.\n";
}

}  // namespace

void registerCommand(Command command) { registry().push_back(std::move(command)); }
const std::vector<Command>& commands() { return registry(); }

int fail(std::string_view message) {
    // Returns 1 after printing, so a caller can write "return fail(...)" and end with that exit
    // status.
    std::cerr << "tessary-cli: " << message << "\n";
    return 1;
}

std::optional<std::string> unusableFolder(std::string_view what, const std::filesystem::path& folder) {
    const std::string where = std::string(what) + " " + folder.string();
    struct stat st {};
    if (folder.empty()) return std::string(what) + " is empty";
    // stat follows symbolic links, so a link to a folder is accepted. The access test further down
    // asks for both reading and entering, since listing a folder without search permission would
    // not be enough.
    if (::stat(folder.c_str(), &st) != 0) return where + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return where + ": not a folder";
    if (::access(folder.c_str(), R_OK | X_OK) != 0) return where + ": " + std::strerror(errno);
    return std::nullopt;
}

Args::Args(std::vector<std::string> words, std::vector<std::string> booleanFlags) {
    booleanFlags.emplace_back("--help");
    auto refuse = [&](std::string message) {
        // Only the first complaint is kept. Parsing goes on after it, so a later --help is still
        // recorded and main can answer it.
        if (!problem_) problem_ = std::move(message);
    };
    // "-" alone (standard input) and negative numbers are values; "-x" and
    // "--name" are not.
    auto looksLikeFlag = [](std::string_view v) {
        return v.size() > 1 && v[0] == '-' && !(v[1] >= '0' && v[1] <= '9');
    };
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // A bare "--" fails the length test and falls to the branch below, where it is refused as
        // an unknown option.
        if (w.size() > 2 && w.starts_with("--")) {
            const auto eq = w.find('=');
            // Without '=' the position is npos and the name is the whole word; "--home=/x" gives
            // "--home".
            const std::string name = w.substr(0, eq);
            const bool boolean = std::find(booleanFlags.begin(), booleanFlags.end(), name) != booleanFlags.end();
            std::optional<std::string> value;
            if (eq != std::string::npos) {
                value = w.substr(eq + 1);
            } else if (!boolean && i + 1 < words.size() && !looksLikeFlag(words[i + 1])) {
                // Consumes the next word, which is why the flag must not be boolean and the word
                // must not look like a flag: "--limit -3" takes -3, while "--home --root" leaves
                // --root to be parsed by itself.
                value = words[++i];
            }
            if (boolean && value) refuse(name + " takes no value");
            if (!boolean && !value) {
                refuse(name + " needs a value" +
                       (i + 1 < words.size() ? " (" + words[i + 1] + " is not one)" : std::string()));
            }
            // Catches what the separate form has not tested: a value after '=' that looks like a
            // flag, and an empty value in either form.
            if (!boolean && value && (value->empty() || looksLikeFlag(*value))) {
                refuse(name + " needs a value (\"" + *value + "\" is not one)");
            }
            // Kept beside the complaint so that main can tell an unknown option from a known one
            // missing its value.
            if (!boolean && !value && !valueless_) valueless_ = name;
            // Has to come before the flag is stored, or each flag would find itself and count as
            // given twice.
            if (has(name) &&
                std::find(kRepeatableFlags.begin(), kRepeatableFlags.end(), name) == kRepeatableFlags.end()) {
                refuse(name + " is given twice");
            }
            flags_.emplace_back(name, boolean ? std::nullopt : value);
        } else if (looksLikeFlag(w)) {
            refuse("unknown option " + w);
        } else {
            positional_.push_back(w);
        }
    }
}

std::optional<std::string> Args::unusableRoot() const {
    for (std::string_view flag : {"--home", "--root", "--resources", "--data", "--cache", "--state"}) {
        if (auto v = value(flag)) {
            if (auto bad = unusableFolder(flag, *v)) return bad;
        }
    }
    return std::nullopt;
}

bool Args::has(std::string_view flag) const {
    return std::any_of(flags_.begin(), flags_.end(), [&](const auto& f) { return f.first == flag; });
}

std::optional<std::string> Args::value(std::string_view flag) const {
    // Searches from the end, so the last value of a repeated flag wins. A boolean flag and an
    // absent one both give no value; has() tells them apart.
    for (auto it = flags_.rbegin(); it != flags_.rend(); ++it) {
        if (it->first == flag) return it->second;
    }
    return std::nullopt;
}

std::vector<std::string> Args::values(std::string_view flag) const {
    std::vector<std::string> out;
    for (const auto& f : flags_) {
        if (f.first == flag && f.second) out.push_back(*f.second);
    }
    return out;
}

std::vector<std::string> Args::unknown(std::initializer_list<std::string_view> known) const {
    std::vector<std::string> out;
    // Names come back in the order given, so the front element that callers print is the first
    // unknown one.
    for (const auto& f : flags_) {
        bool ok = std::find(known.begin(), known.end(), f.first) != known.end() ||
                  std::find(kRootFlags.begin(), kRootFlags.end(), f.first) != kRootFlags.end() ||
                  std::any_of(kToolFlags.begin(), kToolFlags.end(),
                              [&](std::string_view t) { return f.first == "--" + std::string(t); });
        if (!ok) out.push_back(f.first);
    }
    return out;
}

Environment Args::environment() const {
    // Starts from the machine's settings and lets flags replace them. Later steps depend on
    // earlier ones: the home defaults need the final env.home, and the protected-folder check
    // needs the final folders.
    Environment env = Environment::fromMachine();
    auto set = [&](std::string_view flag, std::filesystem::path& field) {
        if (auto v = value(flag); v && !v->empty()) field = std::filesystem::absolute(*v);
    };
    set("--home", env.home);
    set("--root", env.systemRoot);
    set("--resources", env.resources);
    set("--data", env.dataHome);
    set("--cache", env.cacheHome);
    set("--state", env.stateHome);
    // A fixture home gets its own application folders unless told otherwise,
    // so that the tool never writes into the real user's folders by accident.
    if (has("--home")) {
        // Applies only to folders not named by a flag: with --home /h and no --data, dataHome
        // becomes /h/.local/share, whatever the machine's settings held. configHome has no flag
        // and always follows the given home.
        if (!has("--data")) env.dataHome = env.home / ".local/share";
        if (!has("--cache")) env.cacheHome = env.home / ".cache";
        if (!has("--state")) env.stateHome = env.home / ".local/state";
        env.configHome = env.home / ".config";
    }
    // A folder option or variable naming the home, a system folder or a user
    // folder is replaced by its default below the home, said once on the
    // error output.
    static std::set<std::string, std::less<>> said;
    for (std::string line : env.useDefaultsForProtectedFolders()) {
        for (const auto& [variable, flag] :
             {std::pair{"XDG_DATA_HOME", "--data"}, std::pair{"XDG_CACHE_HOME", "--cache"},
              std::pair{"XDG_STATE_HOME", "--state"}}) {
            // The message is reworded to name what the user typed: when --data was given, a line
            // starting with XDG_DATA_HOME starts with --data instead.
            if (has(flag) && line.starts_with(variable)) line = flag + line.substr(std::string_view(variable).size());
        }
        // environment() is called more than once in a run, by main and again by commands, so the
        // static set keeps each line from being printed twice.
        if (said.insert(line).second) std::cerr << "tessary-cli: " << line << "\n";
    }
    for (const auto& spec : values("--tool")) {
        // Splits at the first '=', so a path may itself contain one.
        if (auto eq = spec.find('='); eq != std::string::npos) env.tools[spec.substr(0, eq)] = spec.substr(eq + 1);
    }
    for (std::string_view t : kToolFlags) {
        // Runs after the --tool pairs, so --git /a wins over --tool git=/b in whichever order they
        // were typed.
        if (auto v = value("--" + std::string(t)); v) env.tools[std::string(t)] = *v;
    }
    return env;
}

#ifdef TESSARY_CLI_HANDS_OVER_TO
namespace {

// The commands this program does not hold are run by the program beside it,
// which holds them all: it is started in this one's place with the same
// words, so that its output, messages and exit status are the call's own.
int handOver(char** argv) {
    std::error_code error;
    // Reads the link to the running executable, not argv[0], so the folder is right also when the
    // program was found through PATH or started by a symbolic link.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(std::string("cannot find this program's own folder: ") + error.message());
    const auto other = self.parent_path() / TESSARY_CLI_HANDS_OVER_TO;
    ::execv(other.c_str(), argv);
    // Reached only when execv failed, since a successful call does not return.
    return fail("cannot start " + other.string() + ": " + std::strerror(errno));
}

}  // namespace
#endif

}  // namespace tessary::cli

int main(int argc, char** argv) {
    using namespace tessary::cli;
    std::vector<std::string> words(argv + 1, argv + argc);
#ifdef TESSARY_CLI_HANDS_OVER_TO
    // Maps --version to version as the lookup further down does; if the two differed, a version
    // command held here would be handed over.
    const std::string asked = words.empty() ? std::string() : words[0] == "--version" ? "version" : words[0];
    if (std::none_of(commands().begin(), commands().end(), [&](const Command& c) { return c.name == asked; }))
        return handOver(argv);
#endif
    if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        printHelp();
        // Help that was asked for succeeds with 0, while a call without words prints the same text
        // and returns 2.
        return words.empty() ? 2 : 0;
    }
    const std::string name = words[0] == "--version" ? std::string("version") : words[0];
    for (const auto& c : commands()) {
        if (c.name == name) {
            Args args(std::vector<std::string>(words.begin() + 1, words.end()), c.booleanFlags);
            if (args.has("--help")) {
                std::cout << "Usage: tessary-cli " << c.usage << "\n" << c.summary << "\n";
                return 0;
            }
            // Comes before the general complaint: for an unknown flag at the end of the line, the
            // first recorded problem would say that it needs a value.
            if (args.valueless() && !usageNames(c, *args.valueless()))
                return fail("unknown option " + *args.valueless());
            if (args.problem()) return fail(*args.problem());
            if (auto bad = badNumber(args)) return fail(*bad);
            if (auto bad = badLanguage(args)) return fail(*bad);
            if (!c.takesWords && !args.positional().empty()) {
                return fail(std::string(c.name) + " takes no argument '" + args.positional().front() + "'");
            }
            if (auto bad = args.unusableRoot()) return fail(*bad);
            // As at the program's start: an original that a crash left under
            // a scratch name gets its name back before any command can purge
            // scratch files or replace anything.
            (void)tessary::FolderReplacementJournal::recover(
                tessary::ScratchSpace::journalPath(args.environment().dataHome));
            // A command whose engine stops by an error says so and fails,
            // instead of ending the program by an uncaught exception.
            try {
                // The command's return value becomes the exit status of the program.
                return c.run(args);
            } catch (...) {
                return fail(std::string(c.name) + " stopped: " + tessary::TaskFailure::currentReason());
            }
        }
    }
    return fail("unknown command '" + name + "' (see tessary-cli --help)");
}

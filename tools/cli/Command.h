#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/Environment.h"

namespace tessary::cli {

// Arguments of one subcommand: positional words and --flag [value] options.
// A flag given as "--name=value" or "--name value"; boolean flags have no
// value and are asked with has(). A flag that takes a value and has none, a
// value that looks like a flag ("--root --data X" gives no root "--data"),
// a value given to a boolean flag and a flag given twice (except --tool and
// --select) are problems: problem() names the first, and the tool refuses
// the call.
class Args {
public:
    Args(std::vector<std::string> words, std::vector<std::string> booleanFlags);

    const std::optional<std::string>& problem() const { return problem_; }
    // The first flag that takes a value and was given none.
    const std::optional<std::string>& valueless() const { return valueless_; }

    bool has(std::string_view flag) const;
    std::optional<std::string> value(std::string_view flag) const;
    std::vector<std::string> values(std::string_view flag) const;
    const std::vector<std::string>& positional() const { return positional_; }
    // Every flag that was given but is not among the known ones; empty when
    // the call is well formed.
    std::vector<std::string> unknown(std::initializer_list<std::string_view> known) const;

    // The roots common to every subcommand (--home, --root, --resources,
    // --data, --cache, --state, --tool NAME=PATH and the named tool flags
    // such as --git, --simctl, --pkgutil, --codesign, --ffmpeg, --ffprobe).
    Environment environment() const;

    // The first of the given roots (--home, --root, --resources, --data,
    // --cache, --state) that is missing, not a folder or not readable, as a
    // one-line message. The tool never creates these roots.
    std::optional<std::string> unusableRoot() const;

private:
    std::optional<std::string> problem_;
    std::optional<std::string> valueless_;
    std::vector<std::string> positional_;
    std::vector<std::pair<std::string, std::optional<std::string>>> flags_;
};

struct Command {
    std::string_view name;
    std::string_view usage;    // one line: "NAME ARGS..."
    std::string_view summary;  // one line
    std::vector<std::string> booleanFlags;
    std::function<int(const Args&)> run;
    // Whether the command takes positional words; without, any is refused.
    bool takesWords = true;
};

// Nothing when the folder exists, is a folder (after links) and can be
// listed; otherwise "<what> <path>: <reason>".
std::optional<std::string> unusableFolder(std::string_view what, const std::filesystem::path& folder);

void registerCommand(Command command);
const std::vector<Command>& commands();

// Prints "tessary-cli: <message>" on standard error and returns 1.
int fail(std::string_view message);

struct Registrar {
    explicit Registrar(Command command) { registerCommand(std::move(command)); }
};

}  // namespace tessary::cli

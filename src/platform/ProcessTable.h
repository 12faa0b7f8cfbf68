#pragma once

#include <sys/types.h>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessary {

// The live processes of the machine, read from /proc.
namespace ProcessTable {

struct Process {
    pid_t pid = 0;
    // The basename of the executable (/proc/PID/exe), not the kernel's
    // "comm", which is cut at 15 characters. For processes whose executable
    // link is not readable (other users' processes without privilege) the
    // basename of the first command-line argument, then "comm", stand in.
    std::string name;
    // Empty when the executable link is not readable.
    std::filesystem::path executable;
    // The other names the process goes by, in this order, without `name` and
    // without repeats: its "comm" unless it may have been cut, the basename
    // of its first argument (a program that renames itself writes it there),
    // and for an interpreter (a shell, node, python, ruby, perl, php, java)
    // what its arguments run: the script's basename and that name without
    // its script extension, a module run with "-m", a jar run with "-jar", or
    // a Java main class. A tool started as a script ("node /usr/bin/npm",
    // "python3 -m pip", "php composer.phar") is known by these.
    std::vector<std::string> aliases;
    // The real user the process runs as ("Uid:" of its status), else the
    // owner of its /proc folder; absent when neither can be read.
    std::optional<uid_t> realUid;
};

// Every process that could be read; absent when /proc itself cannot be
// listed. `procRoot` exists for tests.
std::optional<std::vector<Process>> list(const std::filesystem::path& procRoot = "/proc");

}  // namespace ProcessTable
}  // namespace tessary

#include "platform/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <set>
#include <string_view>

namespace tessary::ProcessTable {
namespace {

bool isPid(const char* name) {
    if (*name == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    }
    return true;
}

std::string readSmallFile(int dirFd, const char* name) {
    int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > 64 * 1024) break;
    }
    ::close(fd);
    return out;
}

// The real uid, the first of the four numbers on the "Uid:" line.
std::optional<uid_t> realUidOf(const std::string& status) {
    std::size_t at = 0;
    while (at < status.size()) {
        std::size_t end = status.find('\n', at);
        if (end == std::string::npos) end = status.size();
        const std::string_view line(status.data() + at, end - at);
        if (line.starts_with("Uid:")) {
            std::size_t i = 4;
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            std::uint64_t value = 0;
            std::size_t digits = 0;
            for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && digits < 11; ++i, ++digits)
                value = value * 10 + static_cast<std::uint64_t>(line[i] - '0');
            if (digits == 0 || value > std::numeric_limits<uid_t>::max()) return std::nullopt;
            return static_cast<uid_t>(value);
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::string baseName(std::string_view path) {
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The kernel keeps at most 15 characters of a name in "comm": one that long
// may be the start of a longer name.
constexpr std::size_t kCommLength = 15;

// The NUL-separated arguments of /proc/PID/cmdline.
std::vector<std::string> splitArguments(const std::string& cmdline) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < cmdline.size()) {
        std::size_t end = cmdline.find('\0', start);
        if (end == std::string::npos) end = cmdline.size();
        out.push_back(cmdline.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

enum class Interpreter { none, shell, node, python, ruby, perl, php, java };

bool digitsAndDots(std::string_view s) {
    return std::ranges::all_of(s, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

// Which interpreter an executable's basename is: "python3.11", "php8.2" and
// "ruby3.1" count as their family.
Interpreter interpreterOf(std::string_view name) {
    static constexpr std::array<std::string_view, 6> shells = {"sh", "bash", "dash", "zsh", "ksh", "mksh"};
    if (std::ranges::find(shells, name) != shells.end()) return Interpreter::shell;
    if (name == "node" || name == "nodejs") return Interpreter::node;
    if (name == "java") return Interpreter::java;
    struct Family {
        std::string_view prefix;
        Interpreter kind;
    };
    for (const Family f : {Family{"python", Interpreter::python}, Family{"ruby", Interpreter::ruby},
                           Family{"perl", Interpreter::perl}, Family{"php", Interpreter::php}}) {
        if (name.starts_with(f.prefix) && digitsAndDots(name.substr(f.prefix.size()))) return f.kind;
    }
    return Interpreter::none;
}

// Options of each interpreter that take the next argument as their value.
bool takesValue(Interpreter kind, std::string_view option) {
    switch (kind) {
        case Interpreter::shell:
            return option == "-o" || option == "+o";
        case Interpreter::node:
            return option == "-r" || option == "--require" || option == "--import" || option == "--loader" ||
                   option == "--experimental-loader" || option == "--title";
        case Interpreter::python:
            return option == "-W" || option == "-X" || option == "-Q";
        case Interpreter::ruby:
            return option == "-I" || option == "-r" || option == "-C";
        case Interpreter::perl:
            return option == "-I" || option == "-M" || option == "-m";
        case Interpreter::php:
            return option == "-d" || option == "-c" || option == "-z";
        case Interpreter::java:
            return option == "-cp" || option == "-classpath" || option == "--class-path" || option == "-p" ||
                   option == "--module-path" || option == "--add-modules" || option == "--add-opens" ||
                   option == "--add-exports" || option == "--add-reads" || option == "--patch-module" ||
                   option == "--upgrade-module-path" || option == "--limit-modules";
        case Interpreter::none:
            break;
    }
    return false;
}

// Options after which the interpreter runs inline code, no file.
bool runsInlineCode(Interpreter kind, std::string_view option) {
    switch (kind) {
        case Interpreter::shell:
            return option == "-c" ||
                   (option.starts_with("-") && !option.starts_with("--") && option.find('c') != std::string_view::npos);
        case Interpreter::node:
            return option == "-e" || option == "-p" || option == "--eval" || option == "--print";
        case Interpreter::ruby:
        case Interpreter::perl:
            return option == "-e" || option == "-E";
        case Interpreter::python:
            return option == "-c";
        case Interpreter::php:
            return option == "-r";
        case Interpreter::java:
        case Interpreter::none:
            break;
    }
    return false;
}

// A script's name without the extension its interpreter gives it
// ("composer.phar" is composer, "yarn.js" is yarn); empty for another name.
std::string withoutScriptExtension(const std::string& name) {
    static constexpr std::array<std::string_view, 10> extensions = {".js",  ".cjs", ".mjs", ".py", ".phar",
                                                                    ".php", ".sh",  ".pl",  ".rb", ".jar"};
    for (std::string_view ext : extensions) {
        if (name.size() > ext.size() && name.ends_with(ext)) return name.substr(0, name.size() - ext.size());
    }
    return {};
}

// What the interpreter `name` runs with the command line `arguments` (argv,
// the program first): nothing for another program.
std::vector<std::string> interpretedNames(const std::string& name, const std::vector<std::string>& arguments) {
    const Interpreter kind = interpreterOf(name);
    std::vector<std::string> out;
    if (kind == Interpreter::none) return out;
    const auto script = [&out](const std::string& path) {
        const std::string base = baseName(path);
        if (base.empty()) return;
        out.push_back(base);
        if (std::string bare = withoutScriptExtension(base); !bare.empty()) out.push_back(std::move(bare));
    };
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (runsInlineCode(kind, a)) break;
        if (takesValue(kind, a)) {
            ++i;
            continue;
        }
        if (kind == Interpreter::python && a == "-m" && i + 1 < arguments.size()) {
            // "pip._internal" runs pip's own code.
            const std::string& module = arguments[i + 1];
            out.push_back(module.substr(0, module.find('.')));
            break;
        }
        if (kind == Interpreter::php && a == "-f" && i + 1 < arguments.size()) {
            script(arguments[i + 1]);
            break;
        }
        if (kind == Interpreter::java && (a == "-jar" || a == "-m" || a == "--module") && i + 1 < arguments.size()) {
            const std::string& target = arguments[i + 1];
            if (a == "-jar") {
                script(target);
            } else {
                // "module/main.Class" names the module and its main class.
                const auto slash = target.find('/');
                out.push_back(target.substr(0, slash));
                if (slash != std::string::npos) out.push_back(target.substr(slash + 1));
            }
            break;
        }
        if (a == "--") continue;
        if (a.starts_with("-") || (kind == Interpreter::shell && a.starts_with("+"))) continue;
        // The first plain argument: a script, or Java's main class.
        if (kind == Interpreter::java) {
            out.push_back(a);
        } else {
            script(a);
        }
        break;
    }
    return out;
}

// The aliases of a process: its comm, its first argument's basename, then
// what its interpreter runs; `name` and repeats left out.
std::vector<std::string> aliasesOf(const std::string& name, const std::string& comm,
                                   const std::vector<std::string>& arguments) {
    std::vector<std::string> candidates;
    // A program that sets its title writes it over its first argument and
    // into comm, words and all ("npm install"): its first word names it.
    // comm is a name, not a path ("kworker/0:1").
    const auto titled = [&candidates](const std::string& text, bool path) {
        const auto space = text.find(' ');
        candidates.push_back(path ? baseName(text) : text);
        if (space != std::string::npos) {
            candidates.push_back(path ? baseName(text.substr(0, space)) : text.substr(0, space));
        }
    };
    if (!comm.empty() && comm.size() < kCommLength) titled(comm, false);
    if (!arguments.empty()) titled(arguments.front(), true);
    for (std::string& n : interpretedNames(name, arguments)) candidates.push_back(std::move(n));
    std::vector<std::string> out;
    std::set<std::string> seen{name};
    for (std::string& c : candidates) {
        if (!c.empty() && seen.insert(c).second) out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

std::optional<std::vector<Process>> list(const std::filesystem::path& procRoot) {
    DIR* dir = ::opendir(procRoot.c_str());
    if (dir == nullptr) return std::nullopt;
    int rootFd = ::dirfd(dir);
    std::vector<Process> out;
    while (dirent* e = ::readdir(dir)) {
        if (!isPid(e->d_name)) continue;
        int pfd = ::openat(rootFd, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pfd < 0) continue;  // the process ended meanwhile
        Process p;
        p.pid = static_cast<pid_t>(std::stol(e->d_name));
        char link[4096];
        ssize_t n = ::readlinkat(pfd, "exe", link, sizeof link - 1);
        if (n > 0) {
            std::string exe(link, static_cast<size_t>(n));
            // The kernel marks a replaced executable this way.
            if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
            p.executable = exe;
            p.name = baseName(exe);
        }
        const std::vector<std::string> arguments = splitArguments(readSmallFile(pfd, "cmdline"));
        std::string comm = readSmallFile(pfd, "comm");
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (p.name.empty() && !arguments.empty()) p.name = baseName(arguments.front());
        if (p.name.empty()) p.name = comm;
        p.aliases = aliasesOf(p.name, comm, arguments);
        p.realUid = realUidOf(readSmallFile(pfd, "status"));
        if (!p.realUid) {
            // The folder belongs to the effective user: the same but for a
            // set-uid program.
            struct stat st {};
            if (::fstat(pfd, &st) == 0) p.realUid = st.st_uid;
        }
        ::close(pfd);
        if (!p.name.empty()) out.push_back(std::move(p));
    }
    ::closedir(dir);
    return out;
}

}  // namespace tessary::ProcessTable

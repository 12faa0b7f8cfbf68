/*
 * Text splitting and tool running for the code that lists and removes desktop apps. Callers run a
 * command through runTool, cut its output with lines, then cut each line into columns with fields
 * or list. No state is kept between calls.
 */
#include "core/apps/DesktopAppSupport.h"

#include <algorithm>
#include <sstream>

#include "platform/ProcessRunner.h"

namespace tessary::DesktopAppSupport {

std::string lower(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return std::string(s);
}

// Empty lines inside the text are kept and a final newline adds none: "a\n\nb\n" gives "a", "",
// "b".
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> fields(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::vector<std::string> list(std::string_view value, char separator) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : value) {
        if (c == separator) {
            if (!trim(cur).empty()) out.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last item has no separator after it, so it is added here.
    if (!trim(cur).empty()) out.push_back(trim(cur));
    return out;
}

std::optional<std::string> runTool(const std::filesystem::path& tool, std::vector<std::string> arguments,
                                   std::chrono::milliseconds timeout, std::stop_token stop, bool allowStatusOne) {
    if (tool.empty()) return std::nullopt;
    ProcessRunner::Request request;
    request.executable = tool;
    request.arguments = std::move(arguments);
    request.timeout = timeout;
    request.killGrace = std::chrono::milliseconds(500);
    request.maxOutputBytes = 16u << 20;
    // The C locale keeps tool messages untranslated, since callers compare them with fixed English
    // words.
    request.setEnvironment = {{"LC_ALL", "C"}};
    auto result = ProcessRunner::run(request, stop);
    // Cut-off output counts as failure too: a partial list would look like a complete one with
    // apps missing.
    if (!result || result->signal != 0 || result->timedOut || result->cancelled || result->outputTruncated) {
        return std::nullopt;
    }
    // With allowStatusOne, status 1 still returns the output; status 2 and above give nothing.
    if (result->exitCode != 0 && !(allowStatusOne && result->exitCode == 1)) return std::nullopt;
    return std::move(result->standardOutput);
}

}  // namespace tessary::DesktopAppSupport

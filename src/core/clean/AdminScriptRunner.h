#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// What one privileged script run gave.
struct AdminRunResult {
    enum class Kind {
        output,         // the script ran to its end; text = its standard output
        failed,         // it did not run to a clean end; text = the runner's error text
        notAuthorized,  // the user refused or cancelled the authorization
    };
    Kind kind = Kind::failed;
    std::string text;

    static AdminRunResult output(std::string text) { return {Kind::output, std::move(text)}; }
    static AdminRunResult failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static AdminRunResult notAuthorized() { return {Kind::notAuthorized, {}}; }

    bool operator==(const AdminRunResult&) const = default;
};

// Runs one POSIX shell script with administrator rights behind the system's
// authorization prompt. Callers (the privileged cleanup, the uninstaller's
// privileged removal) take it as a parameter and talk to it only through this
// interface. run() blocks until the script has ended; call it off the main
// thread. Implementations are safe to call from any thread.
class AdminScriptRunner {
public:
    virtual ~AdminScriptRunner() = default;
    [[nodiscard]] virtual AdminRunResult run(std::string_view script, std::string_view prompt) const = 0;
};

// The shipped runner: "pkexec /bin/sh -s" with the script on standard input,
// never in the argument list or a file. pkexec's own exit codes 126 (the
// dialog was dismissed or the password refused) and 127 (not authorized, no
// authentication agent) are a refusal. pkexec shows its own fixed message;
// it has no way to show the caller's prompt text, which is therefore unused.
//
// The time-out ends a run that is still waiting for the authorization. Once
// pkexec has become the root shell this process may no longer signal it; the
// run then goes on to the script's own end and its output counts, so items
// are never reported as failed while a root shell may still be deleting them.
class PkexecAdminRunner final : public AdminScriptRunner {
public:
    std::filesystem::path pkexec = "/usr/bin/pkexec";
    std::filesystem::path shell = "/bin/sh";
    std::chrono::milliseconds timeout{std::chrono::seconds(600)};

    [[nodiscard]] AdminRunResult run(std::string_view script, std::string_view prompt) const override;
};

// Runs the same scripts with "/bin/sh -s" in the caller's own rights, for tests
// and the developer tool over fixture roots. Never a default anywhere. A run
// that the time-out ends is stopped with its process group and has failed.
class UnprivilegedShellRunner final : public AdminScriptRunner {
public:
    std::filesystem::path shell = "/bin/sh";
    std::chrono::milliseconds timeout{std::chrono::seconds(600)};

    [[nodiscard]] AdminRunResult run(std::string_view script, std::string_view prompt) const override;
};

// True for the exit codes with which pkexec reports a refused authorization.
[[nodiscard]] bool isAuthorizationRefusal(int exitCode);

}  // namespace tessary

#include "core/clean/AdminScriptRunner.h"

#include "platform/ProcessRunner.h"

namespace tessary {
namespace {

AdminRunResult runScript(std::filesystem::path executable, std::vector<std::string> arguments, std::string_view script,
                         std::chrono::milliseconds timeout, const char* startFailure) {
    ProcessRunner::Request request;
    request.executable = std::move(executable);
    request.arguments = std::move(arguments);
    request.input = std::string(script);
    request.timeout = timeout;
    auto ran = ProcessRunner::run(request);
    if (!ran) return AdminRunResult::failed(startFailure);
    const ProcessRunner::Result& r = *ran;
    // A clean exit counts even after the deadline: the runner could not stop
    // the process (a root shell), so the script ran to its end.
    if (r.signal == 0 && r.exitCode == 0) return AdminRunResult::output(r.standardOutput);
    if (r.signal == 0 && isAuthorizationRefusal(r.exitCode)) return AdminRunResult::notAuthorized();
    return AdminRunResult::failed(r.standardError);
}

}  // namespace

bool isAuthorizationRefusal(int exitCode) { return exitCode == 126 || exitCode == 127; }

AdminRunResult PkexecAdminRunner::run(std::string_view script, std::string_view /*prompt*/) const {
    return runScript(pkexec, {shell.string(), "-s"}, script, timeout, "pkexec did not start");
}

AdminRunResult UnprivilegedShellRunner::run(std::string_view script, std::string_view /*prompt*/) const {
    return runScript(shell, {"-s"}, script, timeout, "the shell did not start");
}

}  // namespace tessary

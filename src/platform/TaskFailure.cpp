/*
 * Turns an exception into a short text without letting another exception out, since both public
 * functions are noexcept.
 */
#include "platform/TaskFailure.h"

#include <new>

namespace tessary::TaskFailure {
namespace {

constexpr std::size_t kMaxReason = 300;

std::string firstLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    if (const auto end = line.find('\n'); end != std::string::npos) line.resize(end);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (line.size() > kMaxReason) line = line.substr(0, kMaxReason) + "…";
    return line;
}

}  // namespace

std::string reasonOf(std::exception_ptr failure) noexcept {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        // Copying the message allocates and may throw; uncaught, that would end the program.
        try {
            std::string line = firstLine(e.what());
            return line.empty() ? std::string("unknown error") : line;
        } catch (...) {
            return "out of memory";
        }
    } catch (...) {
    }
    // Reached for a null pointer and for exceptions not derived from std::exception. Outside a
    // catch block currentReason passes null and ends here too.
    return "unknown error";
}

std::string currentReason() noexcept { return reasonOf(std::current_exception()); }

}  // namespace tessary::TaskFailure

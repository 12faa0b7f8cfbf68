#pragma once

#include <exception>
#include <string>

namespace tessary {

// What is left of background work that ended by an exception instead of a
// value: the reason the flow's failure shows. Work handed to a pool reports
// back once whatever happens inside it, so an exception becomes a reason at
// the pool's edge instead of a hang or an aborted program.
namespace TaskFailure {

// The reason `failure` carries, on one line: a standard exception's message
// (its first line: some libraries append a trace), "out of memory" for a
// failed allocation, "unknown error" for anything else.
std::string reasonOf(std::exception_ptr failure) noexcept;

// The same for the exception being handled: call it inside a catch block.
std::string currentReason() noexcept;

}  // namespace TaskFailure
}  // namespace tessary

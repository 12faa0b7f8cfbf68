#pragma once

#include <filesystem>
#include <functional>

namespace tessary::test {

// Runs `body` in the rights of an ordinary account: when the tests run as root
// (as CI does), in a forked child that has switched to the "nobody" account,
// after `tree` was given to that account. Gives what `body` returned, or -1
// when the child could not be run. Without root, `body` runs in place.
int runUnprivileged(const std::filesystem::path& tree, const std::function<int()>& body);

}  // namespace tessary::test

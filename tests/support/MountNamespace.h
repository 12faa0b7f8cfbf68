#pragma once

#include <functional>

namespace tessary::test {

// What inOwnMountNamespace gives when the namespace cannot be had.
inline constexpr int kNoMountNamespace = 77;

// Runs `body` in a forked child with a mount namespace of its own, so that
// the mounts it makes vanish with it. Gives what `body` returned (0-255),
// kNoMountNamespace when the namespace cannot be had (no root, or a
// container that forbids it), or -1 when the child did not exit normally.
int inOwnMountNamespace(const std::function<int()>& body);

}  // namespace tessary::test

#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

namespace tessary::test {

// Makes `depth` folders named "d", each inside the one before, below the
// existing folder `root`, and a file "leaf" in the deepest. Built through
// descriptors, so the chain may be far longer than PATH_MAX. True on success.
bool buildDeepChain(const std::filesystem::path& root, std::size_t depth);

// Runs `body` in a forked child whose open-file limit is `maxOpen` above the
// descriptors it inherits. Gives what `body` returned (0-255), or -1 when
// the child did not exit normally (a crash such as a stack overflow).
int withFewDescriptors(std::size_t maxOpen, const std::function<int()>& body);

}  // namespace tessary::test

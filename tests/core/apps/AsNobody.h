#pragma once

#include <filesystem>
#include <functional>

namespace tessary::test {

// Runs `body` without the privileges that let root read every folder: as
// is when the tests do not run as root, otherwise in a forked child that has
// become "nobody" (the tree is handed to that account first). Returns the
// body's result, or -1 when the child could not be run.
int runAsNobody(const std::filesystem::path& tree, const std::function<int()>& body);

}  // namespace tessary::test

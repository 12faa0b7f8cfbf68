#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessary {

struct DupCandidate {
    std::string id;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t byteSize = 0;
};

// Groups byte-identical media: equal pixel size and byte size first, then
// equal content digests. The digest function (which reads a whole original)
// is called only for candidates whose size key collides with another's, on
// the caller's thread. Stateless.
namespace DuplicateFinder {
using Digest = std::function<std::optional<std::string>(const std::string& id)>;
// Groups of two or more identifiers, each in input order.
std::vector<std::vector<std::string>> findExactDuplicates(const std::vector<DupCandidate>& candidates,
                                                          const Digest& sha256);
}  // namespace DuplicateFinder

}  // namespace tessary

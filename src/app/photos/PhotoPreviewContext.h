#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessary {

// The full-size preview pager over a list of assets. A plain value.
struct PhotoPreviewContext {
    std::vector<std::string> ids;
    std::int64_t index = 0;
    std::optional<std::string> keeperID;  // the keeper of the cluster shown, when there is one

    // ids[index], else the first identifier; none for no identifiers.
    std::optional<std::string> currentID() const;
    bool canPrev() const { return index > 0; }
    bool canNext() const { return index < std::int64_t(ids.size()) - 1; }
};

}  // namespace tessary

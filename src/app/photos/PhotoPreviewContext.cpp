/*
 * Picks the pager's current asset; with three ids, index 3 or -1 gives ids[0].
 */
#include "app/photos/PhotoPreviewContext.h"

namespace tessary {

std::optional<std::string> PhotoPreviewContext::currentID() const {
    if (ids.empty()) return std::nullopt;
    if (index >= 0 && index < std::int64_t(ids.size())) return ids[std::size_t(index)];
    return ids.front();
}

}  // namespace tessary

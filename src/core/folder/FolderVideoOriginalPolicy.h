#pragma once

#include <cstdint>
#include <string_view>

#include "core/support/Settings.h"

namespace tessary {

// What happens to an original video once its smaller copy has taken its
// place: it goes to the Trash (the default), or, when the user chose so, it
// is deleted for good, which the lanes allow only after the copy passed the
// full comparison with the original.
enum class FolderVideoOriginalPolicy : std::uint8_t { trash, deleteAfterValidation };

// The Boolean setting behind the choice, shared by the folder screens and the
// settings window.
inline constexpr std::string_view kFolderVideoOriginalPolicyKey = "folder.video.deleteValidatedOriginal";

// deleteAfterValidation when the setting is true; trash otherwise, also when
// it was never set or holds another kind of value.
[[nodiscard]] FolderVideoOriginalPolicy preferredFolderVideoOriginalPolicy(const Settings& settings);

}  // namespace tessary

#pragma once

#include <string>
#include <string_view>

namespace tessary {

// The product's display name and version texts for the window title, the
// sidebar and the update check, in the language in force. Computed per read.
namespace AppEdition {

std::string displayName();
// The version of this build ("3.0" for a build that states none).
std::string version();
// "Version 1.2" in the language in force.
std::string versionLine();
std::string versionLine(std::string_view version);
// "<display name> · <version line>".
std::string brandLine();

}  // namespace AppEdition
}  // namespace tessary

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/Environment.h"
#include "core/support/Settings.h"
#include "platform/HttpClient.h"

namespace tessary {

// Where the AI service lives and how the application identifies itself to
// it. The production address and the application token come from the build
// (CMake cache TESSARY_INSIGHTS_BASE_URL, TESSARY_APP_TOKEN) or the
// environment variables of the same names, never from the source. Values are
// computed per read and safe on any thread.
namespace AppConfig {

inline constexpr std::string_view kBaseURLKey = "insightsBaseURL";

// The configured production address; empty when the build has none.
std::string productionBaseURL();
// The application token; empty when none is configured (then no token is sent).
std::string appToken();

// The override under "insightsBaseURL" when it is an acceptable address,
// else the production address; none when neither is usable.
std::optional<std::string> baseURL(const Settings& settings);
// An absolute https address, or http to a loopback host (a local test
// server); never any other scheme, and never credentials in the address.
bool isAcceptableBaseURL(std::string_view url);

// An opaque per-machine identifier: HMAC-SHA256 of the machine id
// (/etc/machine-id below the system root) keyed with the bundle identifier,
// in lower-case hex. The raw machine id never leaves this function. Empty
// when the machine has no id.
std::string deviceIdentifier(const Environment& env, std::string_view bundleID = TESSARY_BUNDLE_ID);

// Sets "X-App-Token" (only for a non-empty token) and "X-Device-ID" (only for
// a non-empty identifier), replacing headers of the same name.
void authorize(std::vector<HttpClient::Header>& headers, std::string_view token, std::string_view deviceID);
// The same with this build's token and this machine's identifier.
void authorize(std::vector<HttpClient::Header>& headers);

}  // namespace AppConfig
}  // namespace tessary

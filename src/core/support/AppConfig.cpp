/*
 * Works out the service address and the two headers that identify the application to it. For the
 * address, a stored override comes before the production value, and both must pass the same check;
 * an environment variable beats the value built in. Missing configuration is not an error here: it
 * yields an empty string or no value, and authorize then leaves the matching header out. The short
 * form of authorize reads the token anew on each call but computes the device identifier once per
 * process.
 */
#include "core/support/AppConfig.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/RegularFile.h"

namespace tessary::AppConfig {
namespace {

// A variable that is set but empty counts as unset, so it cannot blank out the built-in value.
std::string setting(const char* envName, std::string_view built) {
    if (const char* v = std::getenv(envName); v != nullptr && *v != '\0') return v;
    return std::string(built);
}

// Accepts 0x21 to 0x7E only, which shuts out spaces, CR and LF. Bytes from 0x80 up fail whether
// char is signed (negative) or not.
bool isVisibleAscii(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void setHeader(std::vector<HttpClient::Header>& headers, std::string_view name, std::string value) {
    std::erase_if(headers, [&](const HttpClient::Header& h) { return equalsIgnoringCase(h.first, name); });
    headers.emplace_back(std::string(name), std::move(value));
}

// Takes the first line of at most 4096 bytes. Trailing CR and spaces must go, because each byte
// enters the HMAC and a stray one would change the identifier.
std::optional<std::string> readMachineID(const std::filesystem::path& file) {
    const auto text = RegularFile::head(file, 4096, RegularFile::Links::follow);
    if (!text) return std::nullopt;
    std::string line = text->substr(0, text->find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return std::nullopt;
    return line;
}

}  // namespace

std::string productionBaseURL() {
#ifdef TESSARY_INSIGHTS_BASE_URL
    return setting("TESSARY_INSIGHTS_BASE_URL", TESSARY_INSIGHTS_BASE_URL);
#else
    return setting("TESSARY_INSIGHTS_BASE_URL", "");
#endif
}

std::string appToken() {
#ifdef TESSARY_APP_TOKEN
    std::string token = setting("TESSARY_APP_TOKEN", TESSARY_APP_TOKEN);
#else
    std::string token = setting("TESSARY_APP_TOKEN", "");
#endif
    // A token that could break a header line is no token.
    return isVisibleAscii(token) ? token : std::string();
}

bool isAcceptableBaseURL(std::string_view url) {
    if (!isVisibleAscii(url)) return false;
    const auto parts = HttpClient::parseUrl(url);
    if (!parts || parts->host.empty()) return false;
    // user:password@ in a configured address would end up in logs.
    const auto afterScheme = url.find("://");
    if (afterScheme == std::string_view::npos) return false;
    const auto authorityEnd = url.find_first_of("/?#", afterScheme + 3);
    if (url.substr(afterScheme + 3, authorityEnd - (afterScheme + 3)).find('@') != std::string_view::npos) {
        return false;
    }
    if (parts->scheme == "https") return true;
    return parts->scheme == "http" && HttpClient::isLoopbackHost(parts->host);
}

std::optional<std::string> baseURL(const Settings& settings) {
    if (auto override = settings.string(kBaseURLKey); override && isAcceptableBaseURL(*override)) return *override;
    std::string production = productionBaseURL();
    if (isAcceptableBaseURL(production)) return production;
    return std::nullopt;
}

std::string deviceIdentifier(const Environment& env, std::string_view bundleID) {
    auto id = readMachineID(env.underRoot("/etc/machine-id"));
    if (!id) id = readMachineID(env.underRoot("/var/lib/dbus/machine-id"));
    if (!id) return {};
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    // The bundle identifier is the key and the machine id the message, so two bundle identifiers
    // get different values on one machine.
    if (HMAC(EVP_sha256(), bundleID.data(), static_cast<int>(bundleID.size()),
             reinterpret_cast<const unsigned char*>(id->data()), id->size(), mac, &macLen) == nullptr) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < macLen; ++i) {
        out.push_back(kHex[mac[i] >> 4]);
        out.push_back(kHex[mac[i] & 0xF]);
    }
    return out;
}

void authorize(std::vector<HttpClient::Header>& headers, std::string_view token, std::string_view deviceID) {
    if (!token.empty()) setHeader(headers, "X-App-Token", std::string(token));
    if (!deviceID.empty()) setHeader(headers, "X-Device-ID", std::string(deviceID));
}

void authorize(std::vector<HttpClient::Header>& headers) {
    // Kept for the life of the process, an empty result included.
    static const std::string device = deviceIdentifier(Environment::fromMachine());
    authorize(headers, appToken(), device);
}

}  // namespace tessary::AppConfig

#include "core/support/AppConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TempDir.h"

namespace tessary {
namespace AppConfigTest {

TEST(AppConfig, BaseAddressOverrideMustBeHttpsOrLoopbackHttp) {
    const std::pair<const char*, bool> cases[] = {
        {"https://api.example.com", true},
        {"https://api.example.com:8443/v1/", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost:9000/api", true},
        {"http://[::1]:9000", true},
        {"http://api.example.com", false},
        {"http://127.0.0.1.evil.example", false},
        {"ftp://api.example.com", false},
        {"file:///etc/passwd", false},
        {"https://user:secret@api.example.com", false},
        {"https://", false},
        {"not a url", false},
        {"", false},
        {"https://api.example.com/\r\nX: y", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(AppConfig::isAcceptableBaseURL(url), ok) << url;

    MemorySettings settings;
    const auto production = AppConfig::baseURL(settings);  // whatever this build configured
    settings.setValue("insightsBaseURL", std::string("http://127.0.0.1:4321"));
    EXPECT_EQ(AppConfig::baseURL(settings), "http://127.0.0.1:4321");
    for (const char* bad : {"", "http://example.com", "garbage"}) {
        settings.setValue("insightsBaseURL", std::string(bad));
        EXPECT_EQ(AppConfig::baseURL(settings), production) << bad;
    }
    settings.setValue("insightsBaseURL", true);  // not a text
    EXPECT_EQ(AppConfig::baseURL(settings), production);
}

TEST(AppConfig, AuthorizeSetsBothHeadersReplacingOldOnes) {
    std::vector<HttpClient::Header> headers = {{"Content-Type", "application/json"}, {"x-app-token", "old"}};
    AppConfig::authorize(headers, std::string(64, 'a'), "device");
    EXPECT_EQ(headers, (std::vector<HttpClient::Header>{{"Content-Type", "application/json"},
                                                        {"X-App-Token", std::string(64, 'a')},
                                                        {"X-Device-ID", "device"}}));
    std::vector<HttpClient::Header> noToken;
    AppConfig::authorize(noToken, "", "device");
    EXPECT_EQ(noToken, (std::vector<HttpClient::Header>{{"X-Device-ID", "device"}}));
}

TEST(AppConfig, TokenAndProductionAddressComeFromTheEnvironment) {
    // Each test runs in its own process, so the variables do not leak.
    ::setenv("TESSARY_APP_TOKEN", std::string(64, 'f').c_str(), 1);
    EXPECT_EQ(AppConfig::appToken(), std::string(64, 'f'));
    // A token that would split the header line is no token at all.
    ::setenv("TESSARY_APP_TOKEN", "abc\r\nX-Evil: 1", 1);
    EXPECT_EQ(AppConfig::appToken(), "");
    std::vector<HttpClient::Header> headers;
    AppConfig::authorize(headers, AppConfig::appToken(), "device");
    EXPECT_EQ(headers, (std::vector<HttpClient::Header>{{"X-Device-ID", "device"}}));
    ::unsetenv("TESSARY_APP_TOKEN");

    MemorySettings settings;
    ::setenv("TESSARY_INSIGHTS_BASE_URL", "https://api.example.com/v2", 1);
    EXPECT_EQ(AppConfig::baseURL(settings), "https://api.example.com/v2");
    ::setenv("TESSARY_INSIGHTS_BASE_URL", "http://api.example.com/v2", 1);
    EXPECT_EQ(AppConfig::baseURL(settings), std::nullopt);  // never plain http to a remote host
    ::unsetenv("TESSARY_INSIGHTS_BASE_URL");
}

TEST(AppConfig, DeviceIdentifierIsAKeyedHashOfTheMachineID) {
    test::TempDir root;
    Environment env;
    env.systemRoot = root.path();
    EXPECT_EQ(AppConfig::deviceIdentifier(env), "");  // no machine id, no identifier

    root.write("etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    const std::string id = AppConfig::deviceIdentifier(env, "com.example.app");
    // HMAC-SHA256(key "com.example.app", "0123456789abcdef0123456789abcdef")
    EXPECT_EQ(id.find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(id, "2ce023d9954f70dfd6739af5c40c813eda8c1f2ac7e7fe3872b2cf090c9806e9");
}

}  // namespace AppConfigTest
}  // namespace tessary

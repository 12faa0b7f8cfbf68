#pragma once

#include <string>
#include <vector>

#include "core/insights/InsightsService.h"
#include "core/support/SystemLog.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace tessary::test {

// A request log in a temporary folder, a loopback service and a connection
// to it, for the tests of the AI client's calls.
class InsightsFixture {
public:
    TempDir tmp;
    AIDiagnostics log{tmp / "logs/ai-requests.jsonl", AIDiagnostics::defaultMaxBytes, SystemLog::discard()};
    LoopbackHttpServer server;

    InsightsService::Connection connection() {
        InsightsService::Connection c;
        c.baseURL = server.baseURL();
        c.appHeaders = {{"X-App-Token", std::string(64, 'b')}, {"X-Device-ID", "device-2"}};
        c.diagnostics = &log;
        c.home = tmp.path();
        return c;
    }

    // A connection whose transport records the request and answers with
    // `status` and `body` without any network.
    InsightsService::Connection recordingConnection(std::vector<HttpClient::Request>& sent, long status,
                                                    std::string body) {
        auto c = connection();
        c.transport = [&sent, status, body](const HttpClient::Request& r, std::stop_token) -> HttpClient::Outcome {
            sent.push_back(r);
            return HttpClient::Response{status, body};
        };
        return c;
    }

    // The log's lines, each parsed, after everything queued was written.
    std::vector<Json::Value> lines() {
        log.flush();
        std::vector<Json::Value> out;
        const std::string text = readFile(log.url());
        std::size_t start = 0;
        while (start < text.size()) {
            const auto end = text.find('\n', start);
            out.push_back(Json::Value::parse(text.substr(start, end - start)));
            start = end + 1;
        }
        return out;
    }
};

}  // namespace tessary::test

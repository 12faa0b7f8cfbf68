#pragma once

#include <cstdint>
#include <string>

#include "core/support/Json.h"

namespace tessary {
namespace InsightsService {

// The service's overall assessment of a deep analysis. It travels in the
// deep-analysis reply and is kept in the AI report in the same form. All
// keys required; two summaries are equal when all five fields are.
struct DeepSummary {
    std::string headline{};
    std::string assessment{};
    std::string priority{};
    std::int64_t estimatedCleanableBytes = 0;
    std::string caveat{};

    bool operator==(const DeepSummary&) const = default;
};

Json::Value toJson(const DeepSummary& s);
void fromJson(const Json::Value& j, DeepSummary& s);

}  // namespace InsightsService
}  // namespace tessary

/*
 * Writes the summary as a JSON object and reads it back under the same five keys, which must stay
 * alike in both functions. The reader fills the target field by field, so an error thrown midway
 * leaves it partly changed.
 */
#include "core/insights/DeepSummary.h"
#include "core/support/Json.h"

namespace tessary::InsightsService {

Json::Value toJson(const DeepSummary& s) {
    Json::Value j = Json::Value::object();
    Json::put(j, "headline", s.headline);
    Json::put(j, "assessment", s.assessment);
    Json::put(j, "priority", s.priority);
    Json::put(j, "estimatedCleanableBytes", s.estimatedCleanableBytes);
    Json::put(j, "caveat", s.caveat);
    return j;
}

void fromJson(const Json::Value& j, DeepSummary& s) {
    Json::req(j, "headline", s.headline);
    Json::req(j, "assessment", s.assessment);
    Json::req(j, "priority", s.priority);
    Json::req(j, "estimatedCleanableBytes", s.estimatedCleanableBytes);
    Json::req(j, "caveat", s.caveat);
}

}  // namespace tessary::InsightsService

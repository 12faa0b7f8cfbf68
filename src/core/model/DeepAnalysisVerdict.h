#pragma once

#include <string>

#include "core/model/DeepVerdictKind.h"
#include "core/support/JsonFwd.h"

namespace tessary {

// The AI verdict for one folder, as stored. The texts are written by the AI
// service in the user's language. Every key is required in JSON.
struct DeepAnalysisVerdict {
    std::string identity{};     // what the folder is
    std::string regenerable{};  // whether and how its content comes back
    std::string cost{};         // what deleting it costs
    std::string question{};     // what the user should decide
    DeepVerdictKind kind = DeepVerdictKind::confirm;

    bool operator==(const DeepAnalysisVerdict&) const = default;
};

Json::Value toJson(const DeepAnalysisVerdict& v);
void fromJson(const Json::Value& j, DeepAnalysisVerdict& v);

}  // namespace tessary

template <>
struct std::hash<tessary::DeepAnalysisVerdict> {
    std::size_t operator()(const tessary::DeepAnalysisVerdict& v) const;
};

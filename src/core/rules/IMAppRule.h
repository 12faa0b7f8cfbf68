#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CostTag.h"
#include "core/support/Json.h"

namespace tessary {

// One kind of received media of a chat app, cleaned by age.
struct IMMediaRule {
    std::string glob;
    std::optional<std::int64_t> olderThanDays;
    std::optional<std::string> cost;

    // Unlike a location rule, an absent or unlisted cost means the media
    // cannot be brought back: "redownload" and "needsConfirm" are the only
    // softer answers.
    CostTag costTag() const;

    bool operator==(const IMMediaRule&) const = default;
};

// The cleaning rule of one chat application.
struct IMAppRule {
    std::string app;
    std::optional<std::vector<std::string>> bundleIds;
    std::optional<std::string> templateName;  // "template" in the pack
    std::optional<std::string> root;
    std::optional<std::vector<std::string>> cachePaths;
    std::optional<std::vector<IMMediaRule>> mediaPaths;
    std::optional<std::vector<std::string>> filePaths;
    std::vector<std::string> neverTouch;

    bool operator==(const IMAppRule&) const = default;
};

Json::Value toJson(const IMMediaRule& v);
void fromJson(const Json::Value& j, IMMediaRule& v);
Json::Value toJson(const IMAppRule& v);
void fromJson(const Json::Value& j, IMAppRule& v);

}  // namespace tessary

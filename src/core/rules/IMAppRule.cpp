/*
 * Reads and writes chat-app rules as JSON and turns a media rule's cost word into a cost tag. The
 * word is kept as text and judged only in costTag().
 */
#include "core/rules/IMAppRule.h"

namespace tessary {

CostTag IMMediaRule::costTag() const {
    // An empty optional equals no string, so an absent cost falls through to the strictest answer,
    // as does a different spelling such as "Redownload".
    if (cost == "redownload") return CostTag::redownload;
    if (cost == "needsConfirm") return CostTag::needsConfirm;
    return CostTag::irrecoverable;
}

Json::Value toJson(const IMMediaRule& v) {
    Json::Value j = Json::Value::object();
    Json::put(j, "glob", v.glob);
    Json::putOpt(j, "olderThanDays", v.olderThanDays);
    Json::putOpt(j, "cost", v.cost);
    return j;
}

void fromJson(const Json::Value& j, IMMediaRule& v) {
    Json::req(j, "glob", v.glob);
    Json::opt(j, "olderThanDays", v.olderThanDays);
    Json::opt(j, "cost", v.cost);
}

Json::Value toJson(const IMAppRule& v) {
    Json::Value j = Json::Value::object();
    Json::put(j, "app", v.app);
    Json::putOpt(j, "bundleIds", v.bundleIds);
    Json::putOpt(j, "template", v.templateName);
    Json::putOpt(j, "root", v.root);
    Json::putOpt(j, "cachePaths", v.cachePaths);
    Json::putOpt(j, "mediaPaths", v.mediaPaths);
    Json::putOpt(j, "filePaths", v.filePaths);
    Json::put(j, "neverTouch", v.neverTouch);
    return j;
}

void fromJson(const Json::Value& j, IMAppRule& v) {
    Json::req(j, "app", v.app);
    Json::opt(j, "bundleIds", v.bundleIds);
    Json::opt(j, "template", v.templateName);
    Json::opt(j, "root", v.root);
    Json::opt(j, "cachePaths", v.cachePaths);
    Json::opt(j, "mediaPaths", v.mediaPaths);
    Json::opt(j, "filePaths", v.filePaths);
    // Read as required, unlike the path lists, so that a rule has to state what it protects.
    Json::req(j, "neverTouch", v.neverTouch);
}

}  // namespace tessary

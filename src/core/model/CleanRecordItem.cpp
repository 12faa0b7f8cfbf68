/*
 * Converts the items of a cleanup record to and from JSON, using the same keys in both directions,
 * and hashes them through the JSON support.
 */
#include "core/model/CleanRecordItem.h"

#include "core/support/Json.h"

namespace tessary {

// A new field has to be added both here and in fromJson, or it is lost between writing and
// reading; it should be optional there, so that older records still read.
Json::Value toJson(const CleanRecordItem& i) {
    Json::Value j = Json::Value::object();
    Json::put(j, "name", i.name);
    Json::put(j, "path", i.path);
    Json::put(j, "size", i.size);
    Json::put(j, "method", i.method);
    Json::putOpt(j, "fileCount", i.fileCount);
    Json::putOpt(j, "originalSize", i.originalSize);
    Json::putOpt(j, "went", i.went);
    Json::putOpt(j, "originalPath", i.originalPath);
    Json::putOpt(j, "originalWent", i.originalWent);
    return j;
}

void fromJson(const Json::Value& j, CleanRecordItem& i) {
    Json::req(j, "name", i.name);
    Json::req(j, "path", i.path);
    Json::req(j, "size", i.size);
    Json::req(j, "method", i.method);
    Json::opt(j, "fileCount", i.fileCount);
    Json::opt(j, "originalSize", i.originalSize);
    Json::opt(j, "went", i.went);
    Json::opt(j, "originalPath", i.originalPath);
    Json::opt(j, "originalWent", i.originalWent);
}

}  // namespace tessary

// Has to agree with the defaulted operator==: equal items must give equal hashes.
std::size_t std::hash<tessary::CleanRecordItem>::operator()(const tessary::CleanRecordItem& v) const {
    return tessary::Json::hashOf(v);
}

/*
 * Converts folder evidence and its measured descendants to and from JSON, and hashes both through
 * the shared JSON helper. A DirEvidence holds a list of DirEvidenceNode, so the node's converters
 * define the form of each entry under "descendants". Values pass through as they are, with no
 * check or limit here.
 */
#include "core/model/DirEvidence.h"

#include "core/support/Json.h"

namespace tessary {

Json::Value toJson(const DirEvidenceNode& n) {
    Json::Value j = Json::Value::object();
    Json::put(j, "path", n.path);
    Json::put(j, "sizeBytes", n.sizeBytes);
    Json::put(j, "fileCount", n.fileCount);
    return j;
}

void fromJson(const Json::Value& j, DirEvidenceNode& n) {
    Json::req(j, "path", n.path);
    Json::req(j, "sizeBytes", n.sizeBytes);
    Json::req(j, "fileCount", n.fileCount);
}

Json::Value toJson(const DirEvidence& e) {
    Json::Value j = Json::Value::object();
    Json::put(j, "extensions", e.extensions);
    Json::put(j, "topChildren", e.topChildren);
    Json::put(j, "markers", e.markers);
    Json::put(j, "namingPattern", e.namingPattern);
    Json::put(j, "descendants", e.descendants);
    return j;
}

void fromJson(const Json::Value& j, DirEvidence& e) {
    Json::req(j, "extensions", e.extensions);
    Json::req(j, "topChildren", e.topChildren);
    Json::req(j, "markers", e.markers);
    // The key is required, so the "unknown" default serves records built in code, not JSON that
    // lacks the pattern.
    Json::req(j, "namingPattern", e.namingPattern);
    Json::req(j, "descendants", e.descendants);
}

}  // namespace tessary

std::size_t std::hash<tessary::DirEvidenceNode>::operator()(const tessary::DirEvidenceNode& v) const {
    return tessary::Json::hashOf(v);
}

std::size_t std::hash<tessary::DirEvidence>::operator()(const tessary::DirEvidence& v) const {
    return tessary::Json::hashOf(v);
}

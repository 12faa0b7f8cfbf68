/*
 * Converts residual evidence and its path identities to and from JSON, and hashes both through the
 * shared JSON helper. Writers and readers must use the same keys, or stored evidence no longer
 * loads.
 */
#include "core/model/AppResidualEvidence.h"

#include "core/support/Json.h"

namespace tessary {

Json::Value toJson(const AppResidualEvidence::PathIdentity& p) {
    Json::Value j = Json::Value::object();
    Json::put(j, "relativePath", p.relativePath);
    Json::put(j, "device", p.device);
    Json::put(j, "inode", p.inode);
    // Written and read through the optional helpers, unlike the three required fields above.
    Json::putOpt(j, "containerIdentifier", p.containerIdentifier);
    return j;
}

void fromJson(const Json::Value& j, AppResidualEvidence::PathIdentity& p) {
    Json::req(j, "relativePath", p.relativePath);
    Json::req(j, "device", p.device);
    Json::req(j, "inode", p.inode);
    Json::opt(j, "containerIdentifier", p.containerIdentifier);
}

Json::Value toJson(const AppResidualEvidence& e) {
    Json::Value j = Json::Value::object();
    Json::put(j, "bundleIDs", e.bundleIDs);
    Json::put(j, "appNames", e.appNames);
    // Each element is converted by the PathIdentity overload above.
    Json::put(j, "paths", e.paths);
    Json::putOpt(j, "desktopAppKind", e.desktopAppKind);
    return j;
}

void fromJson(const Json::Value& j, AppResidualEvidence& e) {
    Json::req(j, "bundleIDs", e.bundleIDs);
    Json::req(j, "appNames", e.appNames);
    Json::req(j, "paths", e.paths);
    Json::opt(j, "desktopAppKind", e.desktopAppKind);
}

}  // namespace tessary

// Defined outside the namespace because it specializes std::hash, which lets these values serve as
// keys in unordered containers.
std::size_t std::hash<tessary::AppResidualEvidence::PathIdentity>::operator()(
    const tessary::AppResidualEvidence::PathIdentity& v) const {
    return tessary::Json::hashOf(v);
}

std::size_t std::hash<tessary::AppResidualEvidence>::operator()(const tessary::AppResidualEvidence& v) const {
    return tessary::Json::hashOf(v);
}

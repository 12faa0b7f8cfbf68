#pragma once

#include <string>

#include "support/TempDir.h"

namespace tessary::test {

// The XML metadata file the system keeps inside a sandbox container.
inline std::string containerMetadata(const std::string& identifier) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>MCMMetadataIdentifier</key><string>" +
           identifier + "</string><key>MCMMetadataUUID</key><string>x</string></dict></plist>\n";
}

inline constexpr const char* kMetadataFile = ".com.apple.containermanagerd.metadata.plist";

}  // namespace tessary::test

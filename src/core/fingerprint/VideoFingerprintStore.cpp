#include "core/fingerprint/VideoFingerprintStore.h"

#include "platform/Sha256.h"

namespace tessary {

std::optional<VideoFingerprintStore> VideoFingerprintStore::standard(const Environment& env) {
    if (env.cacheHome.empty()) return std::nullopt;
    return VideoFingerprintStore(env.cacheHome / ("VideoFingerprints-v" + std::to_string(kVersion)));
}

std::filesystem::path VideoFingerprintStore::url(std::string_view key) const {
    return directory_ / (Sha256::hex(key) + ".json");
}

void VideoFingerprintStore::writeText(std::string_view key, const std::string& text) const {
    // The folder is created with its parents on every write; a failure here
    // shows as a failed write, which only costs a re-extraction.
    (void)AtomicFile::write(url(key), text, {.privateMode = false, .createParents = true});
}

}  // namespace tessary

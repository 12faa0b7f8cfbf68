/*
 * Builds each pass's fraction list once, on the first call, and returns references to these static
 * lists, so callers copy nothing.
 */
#include "core/fingerprint/VideoFingerprintPass.h"

namespace tessary {
namespace {

std::vector<double> quickFractions() {
    std::vector<double> out;
    for (int i = 0; i < 8; ++i) out.push_back((i + 0.5) * 0.125);
    return out;
}

std::vector<double> confirmationFractions() {
    // k / 15 runs from about 0.067 to 0.933, so the sixteen values ascend.
    std::vector<double> out{0.01};
    for (int k = 1; k <= 14; ++k) out.push_back(k / 15.0);
    out.push_back(0.99);
    return out;
}

}  // namespace

const std::vector<double>& fractions(VideoFingerprintPass pass) {
    static const std::vector<double> quick = quickFractions();
    // Must follow quick, whose ends, 0.0625 and 0.9375, it copies.
    static const std::vector<double> screening{quick.front(), quick.back()};
    static const std::vector<double> confirmation = confirmationFractions();
    switch (pass) {
        case VideoFingerprintPass::screening:
            return screening;
        case VideoFingerprintPass::quick:
            return quick;
        case VideoFingerprintPass::confirmation:
            break;
    }
    return confirmation;
}

}  // namespace tessary

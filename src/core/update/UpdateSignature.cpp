/*
 * Checks Ed25519 signatures in two steps: the Base64 texts must first decode to exactly the raw
 * sizes, and only then does OpenSSL see the bytes. Malformed input, a failed OpenSSL setup and a
 * wrong signature all come back as the same false.
 */
#include "core/update/UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/Base64.h"

namespace tessary::UpdateSignature {
namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Nullopt covers undecodable text and a wrong length alike, so callers can hand data() to OpenSSL
// without measuring it again.
std::optional<std::string> rawBytes(std::string_view base64, std::size_t size) {
    auto bytes = Base64::decode(base64);
    if (!bytes || bytes->size() != size) return std::nullopt;
    return bytes;
}

}  // namespace

bool isUsablePublicKey(std::string_view publicKeyBase64) { return rawBytes(publicKeyBase64, kKeyBytes).has_value(); }

bool verify(std::string_view publicKeyBase64, std::string_view signatureBase64, std::string_view data) {
    const auto key = rawBytes(publicKeyBase64, kKeyBytes);
    const auto signature = rawBytes(signatureBase64, kSignatureBytes);
    if (!key || !signature) return false;
    std::unique_ptr<EVP_PKEY, KeyDeleter> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()), key->size()));
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx) return false;
    // Ed25519 signs the message itself (no separate digest): one-shot only.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // 1 means valid, 0 a mismatch, and a negative value an error; comparing with 1 keeps an error
    // from converting to true.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

}  // namespace tessary::UpdateSignature

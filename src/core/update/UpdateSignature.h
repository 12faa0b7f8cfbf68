#pragma once

#include <string_view>

namespace tessary {

// Ed25519 signatures of update archives, checked with OpenSSL. Keys and
// signatures travel as Base64 of their raw bytes (32 and 64). Plain
// functions; any thread.
namespace UpdateSignature {

// Whether the text is the Base64 of a 32-byte Ed25519 public key.
bool isUsablePublicKey(std::string_view publicKeyBase64);

// True only when the key and the signature decode and the signature is
// valid for exactly these bytes; false for anything else.
bool verify(std::string_view publicKeyBase64, std::string_view signatureBase64, std::string_view data);

}  // namespace UpdateSignature
}  // namespace tessary

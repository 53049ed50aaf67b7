#pragma once
// Hashes, MACs, signatures, encodings and random identifiers, all through OpenSSL's libcrypto.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurly::crypto {

using Bytes = std::string;  // raw bytes held in a std::string

Bytes sha256(std::string_view data);
std::string sha256Hex(std::string_view data);  // lower-case hexadecimal
Bytes hmacSha256(std::string_view key, std::string_view data);
std::string hex(std::string_view bytes);       // lower-case

std::string base64(std::string_view bytes);           // standard alphabet, padded
std::string base64UrlNoPad(std::string_view bytes);   // URL-safe alphabet, no padding
// Accepts both alphabets, with or without padding; nullopt on any other character.
std::optional<Bytes> base64Decode(std::string_view text);

// Ed25519: a 32-byte public key, a 64-byte signature.
bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature);

// Bytes from the system's secure generator.
Bytes randomBytes(std::size_t count);
// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": random (version 4), upper-case, with hyphens.
std::string uuidString();

}  // namespace murmurly::crypto

// The vendor's release keys: RSA (3072 bits), signatures PKCS #1 v1.5 over
// SHA-256, which CryptoAPI verifies on every Windows the updater runs on.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

constexpr int RELEASE_KEY_BITS = 3072;

// Writes a new key pair: `base` + ".key" (PEM, readable by its owner only) and
// `base` + ".pub" (PEM). Refuses to overwrite either. What is wrong, or empty.
std::string GenerateKeyPair(const std::filesystem::path& base);

// The signature of `data` by the private key in `keyFile`; none, and `problem`, on failure.
std::optional<std::vector<uint8_t>> Sign(const std::string& data, const std::filesystem::path& keyFile,
                                         std::string& problem);

// Which half of a key pair a key file holds.
enum class KeyHalf { Public, Private };

// Whether `signature` is one of `data` by the key in `keyFile`: a public key, or
// the public half of a private one (so that a vendor who holds only the private
// key can check what it signed).
bool VerifySignature(const std::string& data, const std::vector<uint8_t>& signature,
                     const std::filesystem::path& keyFile, std::string& problem, KeyHalf half = KeyHalf::Public);

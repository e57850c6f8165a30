// Ed25519 signatures of update packages and firmware images (libsodium). Every file published on
// the update server has its detached signature beside it (same path + ".sig"); the maker's public
// key lives in the program folder (setting UpdateKeyFile). Keys and signatures are stored as
// hexadecimal text (64 and 128 digits; surrounding white space is ignored). Without a readable
// public key nothing verifies, so nothing downloaded is ever applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kSignatureHexChars = 128;
// Longest package the verifier reads into memory.
constexpr int64_t kSignedFileMax = int64_t(1) << 31;

// The public key file named by the setting UpdateKeyFile (a relative path is taken from the program
// folder, the current directory).
std::string UpdateKeyFilePath();

// Reads a hex key or signature file; false with a reason when it is missing or malformed.
bool ReadHexFile(const std::string& path, size_t bytes, std::vector<uint8_t>& out, std::string& error);

// True when `signatureFile` holds a valid signature of `data` by the key in `keyFile`.
bool VerifySignature(const uint8_t* data, size_t size, const std::string& signatureFile,
                     const std::string& keyFile, std::string& error);
// The same for the whole content of `file`.
bool VerifyFileSignature(const std::string& file, const std::string& signatureFile,
                         const std::string& keyFile, std::string& error);

// For the signing tool and the tests: a new key pair as hex text, and a signature as hex text.
bool GenerateSigningKeys(std::string& publicHex, std::string& secretHex);
bool SignData(const uint8_t* data, size_t size, const std::string& secretHex, std::string& signatureHex);

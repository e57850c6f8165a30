/*
 * Creates and checks Ed25519 detached signatures with libsodium, with keys and signatures kept as
 * hex text. ReadHexFile loads a key or signature file, and FromHex strips white space and requires
 * an exact digit count. VerifyFileSignature reads a whole file into memory and passes it to
 * VerifySignature, which needs both the key file and the signature file to parse. Verifying, key
 * generation and signing first go through SodiumReady, which runs libsodium's setup once.
 */
#include "update/update_signature.h"

#include <sodium.h>

#include <cctype>
#include <fstream>

#include "update/update_settings.h"

namespace {

bool SodiumReady()
{
    // A function-local static is set once, so sodium_init runs on the first call only; a failure
    // stays cached as false.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string ToHex(const uint8_t* data, size_t size)
{
    // sodium_bin2hex writes a closing NUL, so the buffer needs 2*size+1; a 32-byte key uses 65
    // chars, and pop_back leaves 64 digits.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(&hex[0], hex.size(), data, size);
    hex.pop_back();
    return hex;
}

bool FromHex(const std::string& text, size_t bytes, std::vector<uint8_t>& out)
{
    std::string hex;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            hex += c;
    // A 32-byte key needs exactly 64 digits after white space is dropped; 63 or 65 fail here
    // before decoding.
    if (hex.size() != bytes * 2)
        return false;
    out.assign(bytes, 0);
    size_t length = 0;
    // With no ignore set, any non-hex character makes sodium_hex2bin fail; the length check
    // confirms every byte was filled.
    return sodium_hex2bin(out.data(), bytes, hex.data(), hex.size(), nullptr, &length, nullptr) == 0 && length == bytes;
}

}  // namespace

std::string UpdateKeyFilePath()
{
    return g_strUpdateKeyFile.ToStdString(wxConvUTF8);
}

bool ReadHexFile(const std::string& path, size_t bytes, std::vector<uint8_t>& out, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string text;
    char buf[512];
    // Key and signature files are tiny; a huge file is not one of them.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<size_t>(in.gcount()));
        if (text.size() > 4096)
            break;
    }
    if (!FromHex(text, bytes, out)) {
        error = "malformed " + path;
        return false;
    }
    return true;
}

bool VerifySignature(const uint8_t* data, size_t size, const std::string& signatureFile,
                     const std::string& keyFile, std::string& error)
{
    if (!SodiumReady()) {
        error = "libsodium not available";
        return false;
    }
    std::vector<uint8_t> key, signature;
    if (keyFile.empty()) {
        error = "no public key configured";
        return false;
    }
    if (!ReadHexFile(keyFile, crypto_sign_PUBLICKEYBYTES, key, error))
        return false;
    if (!ReadHexFile(signatureFile, crypto_sign_BYTES, signature, error))
        return false;
    static const uint8_t empty = 0;
    // With size 0 the caller may pass a null data pointer, so a real byte's address is handed to
    // libsodium instead.
    if (crypto_sign_verify_detached(signature.data(), size ? data : &empty, size, key.data()) != 0) {
        error = "signature does not match";
        return false;
    }
    return true;
}

bool VerifyFileSignature(const std::string& file, const std::string& signatureFile,
                         const std::string& keyFile, std::string& error)
{
    // Opening at the end lets tellg report the file size.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) {
        error = "cannot open " + file;
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kSignedFileMax) {
        error = "unreadable or too large: " + file;
        return false;
    }
    std::vector<uint8_t> data(static_cast<size_t>(size));
    in.seekg(0);
    // An empty file skips the read and is still checked against its signature.
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size)) {
        error = "cannot read " + file;
        return false;
    }
    return VerifySignature(data.data(), data.size(), signatureFile, keyFile, error);
}

bool GenerateSigningKeys(std::string& publicHex, std::string& secretHex)
{
    if (!SodiumReady())
        return false;
    uint8_t pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    if (crypto_sign_keypair(pk, sk) != 0)
        return false;
    publicHex = ToHex(pk, sizeof pk);
    secretHex = ToHex(sk, sizeof sk);
    // Only the raw stack copy is wiped; secretHex still holds the secret as text.
    sodium_memzero(sk, sizeof sk);
    return true;
}

bool SignData(const uint8_t* data, size_t size, const std::string& secretHex, std::string& signatureHex)
{
    if (!SodiumReady())
        return false;
    std::vector<uint8_t> sk;
    if (!FromHex(secretHex, crypto_sign_SECRETKEYBYTES, sk))
        return false;
    uint8_t sig[crypto_sign_BYTES];
    static const uint8_t empty = 0;
    const bool ok = crypto_sign_detached(sig, nullptr, size ? data : &empty, size, sk.data()) == 0;
    // The decoded secret is wiped whether or not signing succeeded.
    sodium_memzero(sk.data(), sk.size());
    if (ok)
        signatureHex = ToHex(sig, sizeof sig);
    return ok;
}

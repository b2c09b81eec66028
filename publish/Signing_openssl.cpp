/*
 * Implements key generation, signing and verification with OpenSSL's EVP interface. The unique_ptr
 * deleters free every key, context and file on each return path. CreateNew writes a key file only
 * if the path did not exist already. Sign requires an RSA private key of at least
 * RELEASE_KEY_BITS, and uses SHA-256 as the digest for both signing and verification.
 */
#include "Signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using File = std::unique_ptr<std::FILE, FileClose>;

// A new file of `mode` that did not exist before.
File CreateNew(const fs::path& path, mode_t mode)
{
    // O_EXCL makes the open fail if the path already exists, even if it appeared after the check
    // in GenerateKeyPair. The mode applies only at creation and is reduced by the process umask.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (descriptor < 0)
        return nullptr;
    File file(fdopen(descriptor, "w"));
    // If fdopen fails, the descriptor has no FILE that owns it, so it is closed here.
    if (!file)
        close(descriptor);
    return file;
}

Key ReadKey(const fs::path& path, bool isPrivate)
{
    const File file(std::fopen(path.c_str(), "r"));
    if (!file)
        return nullptr;
    return Key(isPrivate ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr)
                         : PEM_read_PUBKEY(file.get(), nullptr, nullptr, nullptr));
}

} // namespace

std::string GenerateKeyPair(const fs::path& base)
{
    const fs::path privatePath = fs::path(base).concat(".key");
    const fs::path publicPath = fs::path(base).concat(".pub");
    if (fs::exists(privatePath) || fs::exists(publicPath))
        return "will not overwrite " + privatePath.string() + " or " + publicPath.string();
    const std::unique_ptr<EVP_PKEY_CTX, ContextFree> context(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), RELEASE_KEY_BITS) != 1 ||
        EVP_PKEY_keygen(context.get(), &made) != 1)
        return "libcrypto cannot make an RSA key";
    const Key key(made);
    // The private key is written with no cipher, so it is protected only by the 0600 file mode.
    const File privateFile = CreateNew(privatePath, 0600);
    if (!privateFile || PEM_write_PrivateKey(privateFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return "cannot write " + privatePath.string();
    const File publicFile = CreateNew(publicPath, 0644);
    if (!publicFile || PEM_write_PUBKEY(publicFile.get(), key.get()) != 1)
        return "cannot write " + publicPath.string();
    return "";
}

std::optional<std::vector<uint8_t>> Sign(const std::string& data, const fs::path& keyFile, std::string& problem)
{
    const Key key = ReadKey(keyFile, true);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key.get()) < RELEASE_KEY_BITS) {
        problem = keyFile.string() + " holds no RSA private key of " + std::to_string(RELEASE_KEY_BITS) + " bits or more";
        return std::nullopt;
    }
    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    size_t length = 0;
    // The first EVP_DigestSign call passes no buffer and only reports the largest signature
    // length. The second call signs, and the resize then trims to the length actually written.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) != 1) {
        problem = "libcrypto cannot sign";
        return std::nullopt;
    }
    std::vector<uint8_t> signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) != 1) {
        problem = "libcrypto cannot sign";
        return std::nullopt;
    }
    signature.resize(length);
    return signature;
}

bool VerifySignature(const std::string& data, const std::vector<uint8_t>& signature, const fs::path& keyFile,
                     std::string& problem, KeyHalf half)
{
    // For KeyHalf::Private the private key file is read and its public half checks the signature.
    // Unlike Sign, this path does not check the key's type or size.
    const Key key = ReadKey(keyFile, half == KeyHalf::Private);
    if (!key) {
        problem = keyFile.string() + (half == KeyHalf::Private ? " holds no private key" : " holds no public key");
        return false;
    }
    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    const bool valid = context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                       EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                                        reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    if (!valid)
        problem = "the signature does not match " + keyFile.string();
    return valid;
}

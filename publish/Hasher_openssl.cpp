/*
 * Wraps a libcrypto digest context held behind a pointer: the constructor picks MD5 or, for any
 * other algorithm, SHA-256, and throws when the context cannot be made or started; Update feeds
 * bytes, and HexDigest finalizes once and writes two digits per byte, high half first.
 */
#include "Hasher.h"

#include <openssl/evp.h>

#include <stdexcept>

struct Hasher::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Hasher::Hasher(Algorithm algorithm) : m_state(std::make_unique<State>())
{
    const EVP_MD* method = algorithm == Algorithm::Md5 ? EVP_md5() : EVP_sha256();
    if (!m_state->context || EVP_DigestInit_ex(m_state->context, method, nullptr) != 1)
        throw std::runtime_error("libcrypto cannot compute the digest");
}

Hasher::~Hasher() = default;

void Hasher::Update(const void* data, size_t size)
{
    EVP_DigestUpdate(m_state->context, data, size);
}

std::string Hasher::HexDigest()
{
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_state->context, value, &length);
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += DIGITS[value[i] >> 4];
        text += DIGITS[value[i] & 0x0F];
    }
    return text;
}

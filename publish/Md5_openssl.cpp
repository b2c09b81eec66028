/*
 * Computes MD5 through a libcrypto digest context held behind a pointer: the constructor starts
 * the digest and throws when the context cannot be made or started, Update feeds bytes, and
 * HexDigest finalizes once and writes two lower-case digits per byte, high half first.
 */
#include "Md5.h"

#include <openssl/evp.h>

#include <stdexcept>

struct Md5::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Md5::Md5() : m_state(std::make_unique<State>())
{
    if (!m_state->context || EVP_DigestInit_ex(m_state->context, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("libcrypto cannot compute MD5");
}

Md5::~Md5() = default;

void Md5::Update(const void* data, size_t size)
{
    EVP_DigestUpdate(m_state->context, data, size);
}

std::string Md5::HexDigest()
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

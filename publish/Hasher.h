// Digests from a well-kept library: OpenSSL's libcrypto.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

class Hasher {
public:
    enum class Algorithm { Md5, Sha256 };

    explicit Hasher(Algorithm algorithm);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void Update(const void* data, size_t size);
    // Lower-case hexadecimal digits; the object is spent afterwards.
    std::string HexDigest();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

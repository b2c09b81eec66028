// MD5 from a well-kept library: OpenSSL's libcrypto.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Update(const void* data, size_t size);
    // 32 lower-case hexadecimal digits; the object is spent afterwards.
    std::string HexDigest();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

#include "net/SystemRoots_win.h"

#include "framework/UniqueHandle_win.h"

#include <wincrypt.h>

namespace {

struct CertStoreTraits {
    using Handle = HCERTSTORE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle store) { CertCloseStore(store, 0); }
};

std::string Pem(const CERT_CONTEXT& certificate)
{
    DWORD size = 0;
    if (!CryptBinaryToStringA(certificate.pbCertEncoded, certificate.cbCertEncoded, CRYPT_STRING_BASE64HEADER,
                              nullptr, &size))
        return {};
    std::string text(size, '\0');
    if (!CryptBinaryToStringA(certificate.pbCertEncoded, certificate.cbCertEncoded, CRYPT_STRING_BASE64HEADER,
                              text.data(), &size))
        return {};
    text.resize(size);
    return text;
}

} // namespace

std::string SystemRootCertificates()
{
    const UniqueHandle<CertStoreTraits> store(CertOpenSystemStoreW(0, L"ROOT"));
    std::string pem;
    if (!store)
        return pem;
    for (const CERT_CONTEXT* certificate = CertEnumCertificatesInStore(store.Get(), nullptr); certificate;
         certificate = CertEnumCertificatesInStore(store.Get(), certificate))
        pem += Pem(*certificate);
    return pem;
}

/*
 * Gathers the trusted root store into one PEM text, with each certificate encoded by Pem and
 * appended in store order.
 */
#include "net/SystemRoots_win.h"

#include "framework/CertStore_win.h"

namespace {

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
    // With a buffer, `size` returns the length written without the final null, so the text is cut
    // to it.
    text.resize(size);
    return text;
}

} // namespace

std::string SystemRootCertificates()
{
    const UniqueCertStore store(CertOpenSystemStoreW(0, L"ROOT"));
    std::string pem;
    if (!store)
        return pem;
    // Each enumeration step frees the previous certificate.
    for (const CERT_CONTEXT* certificate = CertEnumCertificatesInStore(store.Get(), nullptr); certificate;
         certificate = CertEnumCertificatesInStore(store.Get(), certificate))
        pem += Pem(*certificate);
    return pem;
}

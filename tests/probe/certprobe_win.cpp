// Adds a certificate authority to the current user's trusted roots, or takes
// it out again, as an administrator does with their own authority.
//
//   certprobe add|remove CERT.der
//
// Prints "done" or the error code.
#include "framework/CertStore_win.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool Remove(const std::vector<BYTE>& der)
{
    const UniqueCertStore store(CertOpenSystemStoreW(0, L"ROOT"));
    const CERT_CONTEXT* wanted =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (!store || !wanted)
        return false;
    const CERT_CONTEXT* found =
        CertFindCertificateInStore(store.Get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
    CertFreeCertificateContext(wanted);
    // Deleting frees the context it is given.
    return found && CertDeleteCertificateFromStore(found);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fputs("usage: certprobe add|remove CERT.der\n", stderr);
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    const std::vector<BYTE> der((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::wstring verb = argv[1];
    const bool done = verb == L"add" ? CertAddEncodedCertificateToSystemStoreW(L"ROOT", der.data(),
                                                                                static_cast<DWORD>(der.size())) != FALSE
                                     : Remove(der);
    if (done)
        std::puts("done");
    else
        std::printf("%lu\n", GetLastError());
    return done ? 0 : 1;
}

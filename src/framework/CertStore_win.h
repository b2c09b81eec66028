// Owner of a certificate store of CryptoAPI.
#pragma once
#include "framework/UniqueHandle_win.h"

#include <wincrypt.h>

struct CertStoreTraits {
    using Handle = HCERTSTORE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle store) { CertCloseStore(store, 0); }
};

using UniqueCertStore = UniqueHandle<CertStoreTraits>;

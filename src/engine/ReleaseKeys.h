// A release public key built into the updater: the DER bytes of its
// SubjectPublicKeyInfo, and the name of the file it came from.
#pragma once
#include <cstdint>

struct ReleaseKey {
    const uint8_t* der;
    unsigned size;
    const char* name;
};

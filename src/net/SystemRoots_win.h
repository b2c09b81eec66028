// The certificate authorities the system trusts, as TLS needs them.
#pragma once
#include <string>

// Every certificate of the system's trusted root store, as PEM text, read
// afresh: an administrator's own authority counts as soon as it is added.
std::string SystemRootCertificates();

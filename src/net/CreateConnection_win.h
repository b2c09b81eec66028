// Makes the connection to a run's server.
#pragma once
#include "run/UpdateContext.h"

#include <memory>

// An HttpConnect for an "http://" or "https://" protocol, an FtpConnect for
// "ftp://" (or none); null for any other protocol. A server that cannot be
// reached shows as IsConnected() false.
std::unique_ptr<Connect> CreateConnection(const ServerConfig& config);

// Makes the connection to a run's server.
#pragma once
#include "run/UpdateContext.h"

#include <memory>

// An HttpConnect for an "http://" protocol, an FtpConnect otherwise. Never null:
// a server that cannot be reached shows as IsConnected() false.
std::unique_ptr<Connect> CreateConnection(const ServerConfig& config);

// Rules of the transfer layer that need no network: ports, schemes, request paths.
#pragma once
#include "engine/UpdateContext.h"

#include <cstdint>
#include <string>

// Service numbers of URLs, as the settings dialog works with them.
constexpr int INET_SERVICE_FTP = 1;
constexpr int INET_SERVICE_HTTP = 3;

constexpr uint16_t DEFAULT_FTP_PORT = 21;
constexpr uint16_t DEFAULT_HTTP_PORT = 80;

// "http://" for INET_SERVICE_HTTP, "ftp://" for every other value.
std::wstring SchemePrefix(int serviceType);

// Reads a port text: blanks around it and leading zeros are ignored, and nothing
// left means "keep the default" (success, `port` not written). Fails on anything
// but at most five digits worth at most 65535.
bool ParsePort(const std::wstring& text, uint16_t& port);

enum class Protocol { Ftp, Http };

struct ConnectionPlan {
    Protocol protocol;
    uint16_t port;
};

// The class and port of a server's connection: HTTP only for an "http://"
// protocol (any letter case), FTP otherwise; the port text over the default.
ConnectionPlan PlanConnection(const ServerConfig& config);

// The path of an HTTP request for `remoteName` in `currentDir`, with "/" for "\".
std::wstring HttpRequestPath(const std::wstring& currentDir, const std::wstring& remoteName);

// The record of one update run: its server and everything the run knows.
#pragma once
#include "run/Connect.h"
#include "run/RunChannel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ServerConfig {
    int32_t useDefault = 1; // 1: the online server of upversion.ini; 0: one the user specified
    std::wstring protocol;  // "http://" or "ftp://"
    std::wstring host;
    std::wstring port;      // empty: the protocol's default
    std::wstring user;
    std::wstring password;
    std::wstring directory; // "/"-separated base directory of the update tree

    bool operator==(const ServerConfig& other) const;
};

// Facts of the running program that a new context records.
struct ProgramLocation {
    std::wstring workDir;    // empty when the folder cannot be determined
    std::wstring moduleDir;  // the executable's directory, no trailing backslash
    std::wstring executable; // full path of the running executable, may be empty
};

struct UpdateContext {
    ServerConfig serverConfig;
    std::unique_ptr<Connect> connection;
    // The status and progress, the questions and the stop request of the run.
    RunChannel channel;
    std::wstring serverDirName;
    std::wstring workDir;
    std::wstring moduleDir;
    std::wstring exeName;
    std::wstring suiteRoot;
    std::vector<std::wstring> replacedPaths;
    std::vector<std::wstring> downloadList;
    int32_t downloadCursor = 0;
    int32_t backupCursor = 0;

    UpdateContext() = default;
    // A new run on `config`; the connection is made separately, from serverConfig.
    UpdateContext(const ServerConfig& config, const ProgramLocation& location);
};

// Every directory trailing "/" removed.
std::wstring TrimTrailingSlashes(std::wstring directory);

// The last component of a server directory, or "." when it has no "/".
std::wstring ServerDirName(const std::wstring& directory);

// True when workDir, moduleDir, exeName and suiteRoot are all known.
bool HasRequiredPaths(const UpdateContext& context);

/*
 * Tests ApplyServerChoice, which takes the dialog's choice (a config plus a remember-password
 * flag), rewrites the config this run uses and returns the config to store. Choosing the online
 * server leaves the run unchanged and stores a default config. A specified server is used in full
 * and stored with its password only when the flag is set.
 */
#include "config/ServerSettings.h"

#include <gtest/gtest.h>

namespace {

// The run's config before any choice; useDefault keeps its default, so this is an online-server
// config.
ServerConfig OnlineServer()
{
    ServerConfig config;
    config.protocol = L"http://";
    config.host = L"online.example";
    config.directory = L"/update";
    return config;
}

// A specified server (useDefault 0) whose password varies per test, so stored and used copies can
// be told apart.
ServerConfig SpecifiedServer(const std::wstring& password)
{
    ServerConfig config;
    config.useDefault = 0;
    config.protocol = L"ftp://";
    config.host = L"mirror.example";
    config.port = L"2121";
    config.user = L"me";
    config.password = password;
    config.directory = L"/versions";
    return config;
}

TEST(ServerSettings, OnlineChoiceKeepsTheRunAndForgetsTheStoredServer)
{
    ServerConfig run = OnlineServer();
    const ServerConfig stored = ApplyServerChoice({ServerConfig(), false}, run);
    EXPECT_EQ(run, OnlineServer());
    EXPECT_EQ(stored, ServerConfig());
}

TEST(ServerSettings, SpecifiedServerIsUsedWithItsPasswordAndStoredWithoutIt)
{
    ServerConfig run = OnlineServer();
    // The run gets the password, but the stored copy has it emptied because the remember flag is
    // false.
    const ServerConfig stored = ApplyServerChoice({SpecifiedServer(L"secret"), false}, run);
    EXPECT_EQ(run, SpecifiedServer(L"secret"));
    EXPECT_EQ(stored, SpecifiedServer(L""));
}

TEST(ServerSettings, RememberedPasswordIsStored)
{
    ServerConfig run = OnlineServer();
    const ServerConfig stored = ApplyServerChoice({SpecifiedServer(L"secret"), true}, run);
    EXPECT_EQ(stored, SpecifiedServer(L"secret"));
}

} // namespace

/*
 * Turns a server configuration into a connection: PlanConnection picks protocol and port, and the
 * address built from them goes to an FTP or HTTP connection.
 */
#include "net/CreateConnection_win.h"

#include "net/ConnectionRules.h"
#include "net/FtpConnect_win.h"
#include "net/HttpConnect_win.h"

std::unique_ptr<Connect> CreateConnection(const ServerConfig& config)
{
    const std::optional<ConnectionPlan> plan = PlanConnection(config);
    if (!plan)
        return nullptr;
    const ServerAddress address{config.host, config.user, config.password, plan->port};
    if (plan->protocol == Protocol::Ftp)
        return std::make_unique<FtpConnect>(address);
    // Both HTTP and HTTPS use HttpConnect; the flag selects HTTPS.
    return std::make_unique<HttpConnect>(address, plan->protocol == Protocol::Https);
}

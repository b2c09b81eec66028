#include "net/CreateConnection_win.h"

#include "net/ConnectionRules.h"
#include "net/FtpConnect_win.h"
#include "net/HttpConnect_win.h"

std::unique_ptr<Connect> CreateConnection(const ServerConfig& config)
{
    const ConnectionPlan plan = PlanConnection(config);
    const ServerAddress address{config.host, config.user, config.password, plan.port};
    if (plan.protocol == Protocol::Http)
        return std::make_unique<HttpConnect>(address);
    return std::make_unique<FtpConnect>(address);
}

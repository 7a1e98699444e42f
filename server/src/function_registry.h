#pragma once

#include "caller.h"
#include "gateway_types.h"

#include <QHash>
#include <functional>

// /functions/v1/<name>: server functions run inside the gateway. A function gets the request
// and the verified signed-in caller and returns its own status and JSON body.
class FunctionRegistry
{
public:
    using Function = std::function<GatewayResponse(const GatewayRequest &, const Caller &)>;
    void add(const QString &name, Function function) { _functions.insert(name, std::move(function)); }
    const Function *find(const QString &name) const
    {
        const auto it = _functions.constFind(name);
        return it == _functions.cend() ? nullptr : &it.value();
    }

private:
    QHash<QString, Function> _functions;
};

class AccountFunctions;

// Registers the project's server functions; they live as long as the gateway that owns them.
void registerServerFunctions(FunctionRegistry &registry, AccountFunctions &accounts);

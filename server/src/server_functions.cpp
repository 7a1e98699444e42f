/*
 * Binds two function names to account operations; the handlers hold accounts by reference, so it
 * must outlive the registry's use of them.
 */
#include "account_functions.h"
#include "function_registry.h"

using namespace Qt::StringLiterals;

void registerServerFunctions(FunctionRegistry &registry, AccountFunctions &accounts)
{
    registry.add(u"tovra-invite-user"_s, [&accounts](const GatewayRequest &request, const Caller &caller) {
        return accounts.invite(request, caller);
    });
    registry.add(u"tovra-manage-user"_s, [&accounts](const GatewayRequest &request, const Caller &caller) {
        return accounts.manage(request, caller);
    });
}

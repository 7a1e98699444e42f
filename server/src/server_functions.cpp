#include "function_registry.h"

// The account-management functions will be registered here: each receives the verified
// caller and answers with its own status and JSON body.
void registerServerFunctions(FunctionRegistry &registry)
{
    Q_UNUSED(registry);
}

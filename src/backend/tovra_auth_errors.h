#pragma once

#include "tovra_errors.h"
#include "tovra_http.h"

// The authentication error for a failed answer of the authentication service. Codes come from
// the body the way the official clients read it, then from the x-sb-error-code header, and a
// codeless 429 counts as over_request_rate_limit. A 5xx or no answer is retryable and codeless.
AuthError tovraAuthError(const TovraHttpResponse &response);

#pragma once

#include "tovra_errors.h"
#include "tovra_http.h"

// The authentication error for a failed answer of the authentication service. Codes come from
// the body the way the official clients read it, then from the x-sb-error-code header, and a
// codeless 429 counts as over_request_rate_limit. No answer, a 5xx, or a body that is not a
// JSON object is retryable and codeless: only a non-retryable AuthError is the service's refusal.
AuthError tovraAuthError(const TovraHttpResponse &response);

#include "tovra_await.h"

QString tovraFailureText(const std::exception_ptr &failure)
{
    if (!failure)
        return {};
    if (tovraConnectionFailure(failure))
        return tovraConnectionFailureText();
    try {
        std::rethrow_exception(failure);
    } catch (const TovraFailure &known) {
        return known.text();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

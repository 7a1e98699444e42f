/*
 * Hands each generated input to one registered check and turns a broken property into an abort.
 */
#include "tovra_fuzz_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// One libFuzzer target; TOVRA_FUZZ_TARGET names the check it drives.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    // Looked up once, on the first input; an unknown name aborts.
    static const auto check = [] {
        for (const TovraFuzzTarget &target : tovraFuzzTargets()) {
            if (std::strcmp(target.name, TOVRA_FUZZ_TARGET) == 0)
                return target.check;
        }
        std::abort();
    }();
    try {
        check(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const TovraFuzzViolation &violation) {
        std::fprintf(stderr, "property broken: %s\n", violation.what());
        // libFuzzer treats the abort as a crash and saves the input.
        std::abort();
    }
    return 0;
}

// libFuzzer's entry points for one check of FuzzChecks.h, chosen at compile time by
// OA_FUZZ_CHECK. A broken property prints what broke and aborts, which the fuzzer
// reports as a crash and saves the input for.
#include "FuzzChecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    oafuzz::setUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    try
    {
        oafuzz::OA_FUZZ_CHECK (data, size);
    }
    catch (const oafuzz::Failure& failure)
    {
        std::fprintf (stderr, "\nproperty broken: %s\n", failure.what());
        std::abort();
    }
    return 0;
}

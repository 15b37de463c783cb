// The audio thread allocates nothing and takes no lock, in every product. This binary
// replaces the C allocation functions and pthread_mutex_lock with counting versions; the
// counters only count while a test has armed them around processBlock.
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <pthread.h>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);

// glibc's own entry point behind pthread_mutex_lock, reached by its symbol version so
// that the counting pthread_mutex_lock below can forward to it.
extern "C" int oaRealMutexLock (pthread_mutex_t*);
__asm__(".symver oaRealMutexLock,__pthread_mutex_lock@GLIBC_2.2.5");

namespace
{
thread_local bool armed = false;
thread_local int allocations = 0;
thread_local int locks = 0;

void noteAllocation() noexcept
{
    if (armed)
        ++allocations;
}
} // namespace

extern "C"
{
void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    noteAllocation();
    *out = __libc_memalign (alignment, size);
    return *out != nullptr ? 0 : 12; // ENOMEM
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (armed)
        ++locks;
    return oaRealMutexLock (mutex);
}
}

namespace
{
struct Armed
{
    Armed() noexcept
    {
        allocations = 0;
        locks = 0;
        armed = true;
    }
    ~Armed() noexcept { armed = false; }
};

// Runs one block through processBlock with the counters armed.
void processArmed (ClickRepairProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    Armed scope;
    p.processBlock (buffer, midi);
}

void fill (juce::AudioBuffer<float>& buffer, int offset)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const int t = offset + i;
            float v = 0.1f * std::sin (0.02f * (float) t + (float) c);
            if (t % 9000 < 60) // a click now and then
                v += 0.6f * std::sin (0.9f * (float) t) * std::exp (-0.05f * (float) (t % 9000));
            if (t % 7000 == 3)
                v = 1.5f; // clips the meters
            buffer.setSample (c, i, v);
        }
}

// A product at a rate and channel count.
struct Case
{
    const oatest::Product& product;
    int channels;
    double rate;
};

// OA De-Click at 48 kHz mono and stereo and, with its longer look-ahead, rings and repair
// spans, at 192 kHz; OA De-Click Thorough at four rates, mono and stereo.
std::vector<Case> cases()
{
    const auto& deClick = oatest::productTable[0];
    const auto& thorough = oatest::productTable[1];
    std::vector<Case> all { { deClick, 1, 48000.0 }, { deClick, 2, 48000.0 }, { deClick, 2, 192000.0 } };
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const int channels : { 1, 2 })
            all.push_back ({ thorough, channels, rate });
    return all;
}
} // namespace

TEST (RealtimeSafety, CountingHooksWork)
{
    {
        Armed scope;
        std::vector<int> v (100);
        std::mutex m;
        const std::lock_guard<std::mutex> guard (m);
        EXPECT_GT (allocations, 0);
        EXPECT_GT (locks, 0);
    }
}

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocksOnAnyPath)
{
    for (const auto& c : cases())
    {
        const auto channels = c.channels;
        SCOPED_TRACE (std::string (c.product.id) + ", " + std::to_string (channels) + " channel(s) at " + std::to_string ((int) c.rate));
        const bool repairs = oatest::engineRepairsClicks (c.product);
        oatest::ProductRig rig (c.product, channels, c.rate, 512);
        auto& p = *rig.processor;
        juce::AudioBuffer<float> buffer (channels, 512);
        juce::MidiBuffer midi;
        int offset = 0;
        int totalAllocations = 0, totalLocks = 0;

        // Each step sets the parameters of one path, then runs blocks through it.
        const std::function<void()> paths[] = {
            [] {},                             // processing
            [&] { rig.set ("listen", 1.0f); }, // Listen
            [&] { rig.set ("listen", 0.0f); rig.set ("inGain", 9.0f); },                           // gain moves
            [&] { rig.set ("trim", -7.0f); },
            [&] { p.stage.truePeakMode.store (true); }, // true-peak meters
            [&] { p.resetRequested.store (true); },     // reset
            [&] { rig.set ("sensitivity", 100.0f); },   // both detectors
            [&] { rig.set ("bypass", 1.0f); },          // fading, then fully bypassed
            [&] { rig.set ("bypass", 0.0f); },          // fading back
            [&] { p.stage.truePeakMode.store (false); rig.set ("sensitivity", 0.0f); },
        };
        for (const auto& path : paths)
        {
            path();
            for (int b = 0; b < 40; ++b, offset += 512)
            {
                fill (buffer, offset);
                processArmed (p, buffer, midi);
                totalAllocations += allocations;
                totalLocks += locks;
            }
        }

        // A block longer than the engine drive's own pieces, with Listen on.
        rig.set ("listen", 1.0f);
        juce::AudioBuffer<float> longBlock (channels, 2000);
        fill (longBlock, offset);
        processArmed (p, longBlock, midi);
        totalAllocations += allocations;
        totalLocks += locks;

        juce::AudioBuffer<float> empty (channels, 0);
        processArmed (p, empty, midi);
        totalAllocations += allocations;
        totalLocks += locks;

        EXPECT_EQ (totalAllocations, 0);
        EXPECT_EQ (totalLocks, 0);
        EXPECT_GT (p.heartbeat.load(), 0);
        if (repairs)
        {
            EXPECT_GT (p.engineClickTotal(), 0) << "the repair ran under the counters";
        }
    }
}

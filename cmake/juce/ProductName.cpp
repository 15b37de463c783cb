/*
 * Shares one process-wide name between threads through an atomic pointer, without copying the
 * text.
 */
#include "ProductName.h"

#include <atomic>

namespace oa
{
namespace
{
std::atomic<const char*> productName { nullptr };
}

const char* juceProductName() noexcept
{
    // Loaded once, so the pointer tested is the one returned.
    const char* name = productName.load();
    return name != nullptr ? name : "JUCE Application";
}

void setJuceProductName (const char* name) noexcept
{
    productName.store (name);
}
} // namespace oa

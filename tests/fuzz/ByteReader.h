#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace oafuzz
{
// Takes values off the front of a fuzzer's input; past the end every value is 0.
class ByteReader
{
public:
    ByteReader (const std::uint8_t* d, std::size_t n) : data (d),
                                                        size (n) {}

    bool empty() const noexcept { return position >= size; }

    std::uint8_t byte() noexcept { return position < size ? data[position++] : 0; }

    std::int16_t int16() noexcept
    {
        const auto low = byte();
        return static_cast<std::int16_t> (static_cast<std::uint16_t> (low | (byte() << 8)));
    }

    // A float from four raw bytes: any bit pattern, NaN and infinity included.
    float rawFloat() noexcept
    {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= static_cast<std::uint32_t> (byte()) << (8 * i);
        float f;
        std::memcpy (&f, &bits, sizeof f);
        return f;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};
} // namespace oafuzz

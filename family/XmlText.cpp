/*
 * Checks the text's encoding first, then searches for any "<?" beyond one allowed at the start.
 */
#include "family/XmlText.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <climits>
#include <string_view>

namespace family
{
bool xmlTextIsParsable (const char* text, std::size_t size)
{
    // What the parser reads: up to the first zero byte.
    const std::string_view read (text, static_cast<std::size_t> (std::find (text, text + size, '\0') - text));
    // The length is passed as an int, so the cap keeps a huge size from wrapping.
    if (! juce::CharPointer_UTF8::isValidString (read.data(), static_cast<int> (std::min (read.size(), static_cast<std::size_t> (INT_MAX)))))
        return false;

    constexpr std::string_view byteOrderMark = "\xef\xbb\xbf";
    constexpr std::string_view instruction = "<?";
    std::size_t start = read.substr (0, byteOrderMark.size()) == byteOrderMark ? byteOrderMark.size() : 0;
    // Blank text gives npos; min turns that into the end, as compare throws on a start past it.
    start = std::min (read.size(), read.find_first_not_of (" \t\r\n", start));
    // With "<?xml" at 0, the search begins at 2 and misses the declaration's own opening.
    const std::size_t from = read.compare (start, instruction.size(), instruction) == 0 ? start + instruction.size() : start;
    return read.find (instruction, from) == std::string_view::npos;
}
} // namespace family

#pragma once

#include <cstddef>

namespace family
{
// True when text that came from outside (a host's saved state, a settings file on disk)
// can be handed to JUCE's XML parser: JUCE's parser reads such text as far as its first
// zero byte, and two kinds of text make it misbehave there.
// - Bytes that are not valid UTF-8: it steps through the text by UTF-8 lead bytes and can
//   read past the end.
// - A processing instruction ("<?...?>") inside an element followed by text: it skips the
//   instruction, rolls back to read the text, meets the instruction again and never ends.
// The XML that JUCE writes has one processing instruction, the declaration at the start,
// and this accepts it there (after any byte-order mark and white space) and nowhere else.
bool xmlTextIsParsable (const char* text, std::size_t size);
} // namespace family

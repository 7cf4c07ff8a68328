// User-perceived characters (extended grapheme clusters) and UTF-16 units of UTF-8 text.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The text cut into extended grapheme clusters, each as its UTF-8 bytes. A byte that is not
// valid UTF-8 stands alone as a cluster of its own.
std::vector<std::string> graphemeClusters(std::string_view text);
// The first `limit` clusters of the text, and nothing else cut.
std::string firstGraphemes(std::string_view text, size_t limit);
// UTF-16 code units of UTF-8 text; an invalid byte becomes U+FFFD.
std::u16string utf16Units(std::string_view text);
// UTF-16 text cut into pieces of at most `maxUnits` units (at least 2), each ending on a code
// point's boundary: what one key event can carry, in order.
std::vector<std::u16string> unitPieces(std::u16string_view units, size_t maxUnits);

#pragma once
// The plain text that an HTML fragment shows, read the way a browser's
// rendered text (innerText) reads it, for the usual cases:
//  - tags are dropped and character references decoded;
//  - runs of white space collapse to one space, and none is kept at the start
//    or end of a line; <pre> keeps its white space;
//  - a block element (div, p, li, tr, headings, tables, lists, ...) begins
//    and ends a line, and <br> is a line break, as "\r\n";
//  - table cells of one row are separated by a tab;
//  - script, style, templates, comments, hidden elements and the fallbacks
//    for embeds and frames (noembed, noframes) give nothing, nor does an
//    <isindex>.
// Nothing in the fragment is executed or fetched: it is only parsed, by an
// HTML5 parser (Gumbo). Afterwards one leading and one trailing "\r\n" are
// removed and every run of blank lines shrinks to a single line break.
//
// Bounds: only the first kMaxFragmentBytes of the fragment are read. Markup
// the parser cannot be trusted with in this process (large, many tags, SVG or
// MathML content) is parsed in a child process with kChildCpuSeconds of CPU
// time for each page: if the parser aborts there or runs out of time, the
// text is empty. The child is started by a thread's first such page and kept
// for its next ones; it ends when the thread or this process does.
//
// Text in and out is GBK; a NUL ends the input. Characters without a GBK
// form come out as "?", a no-break space as an ordinary space.

#include <cstddef>
#include <string>
#include <string_view>

#include "text/text.h"

namespace beanpod::html {

// A result box is a few hundred bytes and a whole shop page about 100 KB.
inline constexpr std::size_t kMaxFragmentBytes = 2 * 1024 * 1024;
inline constexpr unsigned kChildCpuSeconds = 2;

Text html_to_text(std::string_view fragment);

// The rendered text of a UTF-8 fragment, before the line-break tidying (UTF-8).
std::string rendered_text_utf8(std::string_view fragment_utf8);

}  // namespace beanpod::html

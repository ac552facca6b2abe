#pragma once
// The plain text that an HTML fragment shows, read the way a browser's
// rendered text (innerText) reads it, for the usual cases:
//  - tags are dropped and character references decoded;
//  - runs of white space collapse to one space, and none is kept at the start
//    or end of a line; <pre> keeps its white space;
//  - a block element (div, p, li, tr, headings, tables, lists, ...) begins
//    and ends a line, and <br> is a line break, as "\r\n";
//  - table cells of one row are separated by a tab;
//  - script, style, templates, comments and hidden elements give nothing.
// Nothing in the fragment is executed or fetched: it is only parsed (Gumbo).
// Afterwards one leading and one trailing "\r\n" are removed and every run of
// blank lines shrinks to a single line break.
//
// Text in and out is GBK; a NUL ends the input. Characters without a GBK
// form come out as "?", a no-break space as an ordinary space.

#include <string_view>
#include "text/text.h"

namespace beanpod::signin {

enum class Markup {
    lean,      // reduced first to what can change the text (lean_markup.h)
    as_given,  // parsed untouched: slower, and nesting is not bounded
};

// Both kinds of markup give the same text.
Text html_to_text(std::string_view fragment, Markup markup = Markup::lean);

// The rendered text of a UTF-8 fragment, before the line-break tidying (UTF-8).
// Both kinds of markup give the same text.
std::string rendered_text_utf8(std::string_view fragment_utf8, Markup markup = Markup::lean);

}  // namespace beanpod::signin

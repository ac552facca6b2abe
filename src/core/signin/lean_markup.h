#pragma once
// Markup reduced, before the HTML parser sees it, to what can change the
// rendered text: a sign-in page is mostly scripts, inline data, style sheets
// and attributes, and the parser's time grows with every byte of them.
//
// The scan follows the tokenizer rules of HTML, so that the parser builds the
// same tree from the result, less what renders nothing:
//  - a script keeps its tags and loses its content; the content ends only at
//    "</script" followed by white space, "/" or ">" (any case), and a "<!--"
//    in it can hide a "<script>...</script>" pair, as in a browser;
//  - a style sheet likewise, ended by "</style" the same way;
//  - a comment becomes an empty comment (it still separates what stands on
//    either side), or nothing where nothing on its two sides can join;
//  - a start tag loses its attributes, except those that the parser or the
//    renderer reads (hidden, type, prompt); the tags of formatting elements
//    (b, font, ...) keep theirs, since the parser compares them;
//  - a formatting element around text alone ("<em>&yen;</em>") gives just
//    its text, and an image right after a formatting start tag ("<a><img>")
//    goes, where nothing can join and in markup without a table (the parser
//    spends as long on a tag as on a dozen characters of text);
//  - text, raw text (title, textarea, xmp, ...) and every other token stay
//    as written.
// Where tree building changes how later markup is tokenized in ways a scan
// cannot follow (SVG or MathML content, templates, style sheets that a select
// element ignores) the rest stays as written.
//
// Elements nested deeper than a limit lose their tags (their text stays):
// the parser builds and frees its tree recursively, and endless nesting would
// otherwise exhaust the stack.

#include <string>
#include <string_view>

namespace beanpod::signin {

// The encoding of the markup. Every byte the scan cuts at or reads as markup
// ("<", ">", "/", "=", "-", "!", quotes, white space) is below 0x40, which in
// GBK never stands inside a double-byte character, and no name it looks for
// holds a byte above 0x7F. Two things differ for GBK: "]", which ends a CDATA
// section, can be the second half of a character (that search walks GBK text
// by characters), and a character without a Unicode form converts to "?"
// (after "<" it begins a bogus comment). Any other ASCII-compatible encoding
// reads as UTF-8.
enum class Charset { utf8, gbk };

// The same encoding in and out.
std::string lean_markup(std::string_view html, Charset charset = Charset::utf8);

}  // namespace beanpod::signin

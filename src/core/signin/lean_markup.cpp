#include "signin/lean_markup.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "text/text.h"
#include "web/encodings.h"

namespace beanpod::signin {
namespace {

// Nesting deeper than this loses its tags (see the header).
constexpr int kMaxDepth = 512;
// Formatting elements nested deeper than this inside one that goes all stay.
constexpr int kMaxFormattingNesting = 16;

constexpr std::size_t npos = std::string_view::npos;

// The tokenizer reads a carriage return as a line feed.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }
// What ends a tag name: white space, "/" or ">".
bool ends_name(char c) { return is_space(c) || c == '/' || c == '>'; }

// What a start tag's name means to the scan.
enum Kind : unsigned {
    kVoid = 1,
    kFormatting = 2,        // the parser compares their attributes: kept
    kScript = 4,            // raw text with escapes; content cut
    kStyle = 8,             // raw text; content cut
    kRawText = 16,          // raw text or RCDATA, kept as written
    kForeign = 32,          // svg, math, template: the rest stays as written
    kPlaintext = 64,        // the rest is text
    kSelect = 128,          // opens a select element
    kClosesSelect = 256,    // closes an open select element
    kSelectDropsIt = 512,   // dropped inside a select element (then not raw)
    kImage = 1024,          // gives no text and builds nothing around it
    kSkipsLineFeed = 2048,  // a line feed right after the start tag is dropped
    kTable = 4096,          // opens a table, whose text the parser gathers
    kAnchor = 8192,         // a: listed with the formatting elements
    kForm = 16384,          // see may_leave_out
    kMarker = 32768,        // applet, marquee, object: see anchor_may_go
};

// A name of up to 9 letters, in any case, as a number: 5 bits a letter, the
// length in the top bits. Longer names and names of other bytes give 0.
constexpr std::uint64_t name_key(std::string_view name) {
    if (name.empty() || name.size() > 9) return 0;
    std::uint64_t key = name.size();
    for (const char c : name) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower < 'a' || lower > 'z') return 0;
        key = key << 5 | static_cast<std::uint64_t>(lower - 'a' + 1);
    }
    return key;
}

unsigned kind_of(std::string_view name) {
    struct Entry {
        std::string_view name;
        unsigned kind;
    };
    static constexpr Entry kKinds[] = {
        // An "a" start tag first closes any "a" still open (after the last
        // marker), so three equal ones never meet for comparison: its
        // attributes can go like any other's.
        {"a", kAnchor},
        {"b", kFormatting},
        {"i", kFormatting},
        {"s", kFormatting},
        {"u", kFormatting},
        {"br", kVoid},
        {"em", kFormatting},
        {"hr", kVoid},
        {"tt", kFormatting},
        {"big", kFormatting},
        {"col", kVoid},
        {"img", kVoid | kImage},
        {"pre", kSkipsLineFeed},
        {"svg", kForeign},
        {"wbr", kVoid},
        {"xmp", kRawText | kSelectDropsIt},
        {"area", kVoid},
        {"base", kVoid},
        {"code", kFormatting},
        {"font", kFormatting},
        {"link", kVoid},
        {"math", kForeign},
        {"meta", kVoid},
        {"nobr", kFormatting},
        {"embed", kVoid},
        {"frame", kVoid},
        {"input", kVoid | kClosesSelect},
        {"param", kVoid},
        {"small", kFormatting},
        {"style", kStyle | kSelectDropsIt},
        {"title", kRawText | kSelectDropsIt},
        {"track", kVoid},
        {"iframe", kRawText | kSelectDropsIt},
        {"keygen", kVoid | kClosesSelect},
        {"listing", kSkipsLineFeed},
        {"script", kScript},
        {"select", kSelect},
        {"source", kVoid},
        {"strike", kFormatting},
        {"strong", kFormatting},
        {"bgsound", kVoid},
        {"noembed", kRawText | kSelectDropsIt},
        {"basefont", kVoid},
        {"noframes", kRawText | kSelectDropsIt},
        {"template", kForeign},
        {"table", kTable},
        {"form", kForm},
        {"applet", kMarker},
        {"object", kMarker},
        {"marquee", kMarker},
        {"textarea", kRawText | kClosesSelect},
        {"plaintext", kPlaintext},
    };
    struct Keyed {
        std::uint64_t key;
        unsigned kind;
    };
    static constexpr auto kKeyed = [] {
        std::array<Keyed, std::size(kKinds)> keyed{};
        for (std::size_t k = 0; k < keyed.size(); ++k)
            keyed[k] = {name_key(kKinds[k].name), kKinds[k].kind};
        std::sort(keyed.begin(), keyed.end(),
                  [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        return keyed;
    }();
    const std::uint64_t key = name_key(name);
    if (key == 0) return 0;
    const auto* found = std::lower_bound(kKeyed.begin(), kKeyed.end(), key,
                                         [](const Keyed& e, std::uint64_t k) { return e.key < k; });
    return found != kKeyed.end() && found->key == key ? found->kind : 0;
}

// Attributes that tree building or rendering reads.
bool is_kept_attribute(std::string_view name) {
    switch (name.size()) {
        case 4:
            return text::ascii_iequals(name, "type");
        case 6:
            return text::ascii_iequals(name, "hidden") || text::ascii_iequals(name, "prompt");
        default:
            return false;
    }
}

// Is there an end tag for `name` at `at` (just after "</")? Case does not
// matter, and the name must be followed by white space, "/" or ">".
bool end_tag_for(std::string_view html, std::size_t at, std::string_view name) {
    return at + name.size() < html.size() &&
           text::ascii_iequals(html.substr(at, name.size()), name) &&
           ends_name(html[at + name.size()]);
}

// The run of ASCII letters from `at`.
std::size_t letters_end(std::string_view html, std::size_t at) {
    while (at < html.size() && is_alpha(html[at])) ++at;
    return at;
}

// One attribute of a tag: its name and, when it has one, its value as written
// (quotes included).
struct Attribute {
    std::size_t name_begin, name_end;
    std::size_t value_begin, value_end;  // equal when there is no value
};

struct Tag {
    std::size_t name_end = 0;
    std::size_t end = npos;  // one past the ">", npos when the input ends in the tag
    bool self_closing = false;
    bool all_attributes_kept = true;
};

// Reads a tag from its name (`name_at`, just after "<" or "</") to its ">",
// with the tokenizer's attribute states: quotes count only where a value
// begins. The kept attributes are collected when `kept` is given.
Tag read_tag(std::string_view html, std::size_t name_at, std::vector<Attribute>* kept) {
    enum class State {
        name,
        before_attribute,
        attribute_name,
        after_attribute_name,
        before_value,
        double_quoted,
        single_quoted,
        unquoted,
        after_quoted,
        self_closing
    };
    Tag tag;
    State state = State::name;
    Attribute attribute{};
    auto finish_attribute = [&](std::size_t value_end) {
        attribute.value_end = value_end;
        const std::string_view name =
            html.substr(attribute.name_begin, attribute.name_end - attribute.name_begin);
        if (is_kept_attribute(name)) {
            if (kept) kept->push_back(attribute);
        } else {
            tag.all_attributes_kept = false;
        }
    };
    auto start_attribute = [&](std::size_t at) {
        attribute = {at, at, at, at};
        state = State::attribute_name;
    };
    std::size_t i = name_at;
    while (i < html.size()) {
        const char c = html[i];
        switch (state) {
            case State::name:
                if (is_space(c) || c == '/' || c == '>') {
                    tag.name_end = i;
                    state = State::before_attribute;
                    continue;  // the same character again
                }
                while (i + 1 < html.size() && !ends_name(html[i + 1])) ++i;
                break;
            case State::before_attribute:
                if (is_space(c)) break;
                if (c == '/') {
                    state = State::self_closing;
                    break;
                }
                if (c == '>') {
                    tag.end = i + 1;
                    return tag;
                }
                start_attribute(i);
                break;
            case State::attribute_name:
                if (is_space(c) || c == '/' || c == '>' || c == '=') {
                    attribute.name_end = i;
                    attribute.value_begin = attribute.value_end = i;
                    if (c == '=') {
                        state = State::before_value;
                        break;
                    }
                    state = State::after_attribute_name;
                    continue;
                }
                while (i + 1 < html.size() && !ends_name(html[i + 1]) && html[i + 1] != '=') ++i;
                break;
            case State::after_attribute_name:
                if (is_space(c)) break;
                if (c == '=') {
                    state = State::before_value;
                    break;
                }
                finish_attribute(attribute.name_end);
                if (c == '/') {
                    state = State::self_closing;
                    break;
                }
                if (c == '>') {
                    tag.end = i + 1;
                    return tag;
                }
                start_attribute(i);
                break;
            case State::before_value:
                if (is_space(c)) break;
                if (c == '>') {  // "name=" and no value: an empty one
                    attribute.value_begin = attribute.name_end;
                    finish_attribute(attribute.name_end);
                    tag.end = i + 1;
                    return tag;
                }
                attribute.value_begin = i;
                state = c == '"'    ? State::double_quoted
                        : c == '\'' ? State::single_quoted
                                    : State::unquoted;
                break;
            case State::double_quoted:
            case State::single_quoted: {
                const std::size_t quote = html.find(state == State::double_quoted ? '"' : '\'', i);
                if (quote == npos) return tag;
                i = quote;
                finish_attribute(i + 1);
                state = State::after_quoted;
                break;
            }
            case State::unquoted:
                if (is_space(c)) {
                    finish_attribute(i);
                    state = State::before_attribute;
                } else if (c == '>') {
                    finish_attribute(i);
                    tag.end = i + 1;
                    return tag;
                } else {
                    while (i + 1 < html.size() && !is_space(html[i + 1]) && html[i + 1] != '>') ++i;
                }
                break;
            case State::after_quoted:
                if (is_space(c)) {
                    state = State::before_attribute;
                    break;
                }
                if (c == '/') {
                    state = State::self_closing;
                    break;
                }
                if (c == '>') {
                    tag.end = i + 1;
                    return tag;
                }
                state = State::before_attribute;
                continue;
            case State::self_closing:
                if (c == '>') {
                    tag.self_closing = true;
                    tag.end = i + 1;
                    return tag;
                }
                state = State::before_attribute;
                continue;
        }
        ++i;
    }
    return tag;  // the input ends inside the tag: the parser drops it
}

// Where the content of a raw-text or RCDATA element that begins at `from`
// ends: the "<" of its end tag, or the end of the input.
std::size_t raw_text_end(std::string_view html, std::size_t from, std::string_view name) {
    for (std::size_t lt = html.find("</", from); lt != npos; lt = html.find("</", lt + 1))
        if (end_tag_for(html, lt + 2, name)) return lt;
    return html.size();
}

// Where the content of a script that begins at `from` ends: the "<" of its
// end tag, or the end of the input. Inside "<!--" a "<script>" opens a part
// in which "</script>" closes only that part (the escaped states of the
// tokenizer); "-->" leaves the escape.
std::size_t script_end(std::string_view html, std::size_t from) {
    enum class State { data, escaped, double_escaped };
    State state = State::data;
    int dashes = 0;  // "-" just read inside an escape, up to two
    std::size_t i = from;
    const std::size_t n = html.size();
    while (i < n) {
        if (state == State::data) {
            i = html.find('<', i);
            if (i == npos) return n;
            if (i + 1 < n && html[i + 1] == '/') {
                if (end_tag_for(html, i + 2, "script")) return i;
                i += 2;
            } else if (html.compare(i, 4, "<!--") == 0) {
                state = State::escaped;
                dashes = 2;
                i += 4;
            } else {
                ++i;
            }
            continue;
        }
        const char c = html[i];
        if (c == '-') {
            dashes = std::min(dashes + 1, 2);
            ++i;
            continue;
        }
        if (c == '>') {
            if (dashes == 2) state = State::data;
            dashes = 0;
            ++i;
            continue;
        }
        dashes = 0;
        if (c != '<') {
            ++i;
            continue;
        }
        if (state == State::escaped) {
            if (i + 1 < n && html[i + 1] == '/') {
                if (end_tag_for(html, i + 2, "script")) return i;
                i += 2;
            } else if (i + 1 < n && is_alpha(html[i + 1])) {
                const std::size_t name_end = letters_end(html, i + 1);
                if (name_end < n && ends_name(html[name_end])) {
                    if (text::ascii_iequals(html.substr(i + 1, name_end - i - 1), "script"))
                        state = State::double_escaped;
                    i = name_end + 1;
                } else {
                    i = name_end;
                }
            } else {
                ++i;
            }
        } else {  // double escaped: "</script" ends only this part
            if (i + 1 < n && html[i + 1] == '/') {
                const std::size_t name_end = letters_end(html, i + 2);
                if (name_end < n && ends_name(html[name_end]) &&
                    text::ascii_iequals(html.substr(i + 2, name_end - i - 2), "script")) {
                    state = State::escaped;
                    i = name_end + 1;
                } else {
                    i = name_end;
                }
            } else {
                ++i;
            }
        }
    }
    return n;
}

// One past the end of a comment whose "<!--" ends at `from`; a comment left
// open runs to the end of the input.
std::size_t comment_end(std::string_view html, std::size_t from) {
    if (html.compare(from, 1, ">") == 0) return from + 1;   // "<!-->"
    if (html.compare(from, 2, "->") == 0) return from + 2;  // "<!--->"
    for (std::size_t dash = html.find("--", from); dash != npos; dash = html.find("--", dash)) {
        std::size_t after = dash + 2;
        while (after < html.size() && html[after] == '-') ++after;
        if (html.compare(after, 1, ">") == 0) return after + 1;
        if (html.compare(after, 2, "!>") == 0) return after + 2;
        dash = after;
    }
    return html.size();
}

// One past the first ">" from `from` (a bogus comment or a doctype).
std::size_t up_to_gt(std::string_view html, std::size_t from) {
    const std::size_t gt = html.find('>', from);
    return gt == npos ? html.size() : gt + 1;
}

class Leaner {
public:
    Leaner(std::string_view html, Charset charset, bool leave_out)
        : html_(html), charset_(charset), leave_out_(leave_out) {
        out_.reserve(html.size());
    }

    // The lean markup, or nothing and restart() when tags were left out
    // before a table.
    std::string run() {
        std::size_t i = 0;
        const std::size_t n = html_.size();
        while (i < n && !restart_) {
            const std::size_t lt = html_.find('<', i);
            if (lt == npos || lt + 1 >= n) {
                out_.append(html_.substr(i));
                break;
            }
            out_.append(html_.substr(i, lt - i));
            const char next = html_[lt + 1];
            if (next == '!') {
                i = declaration(lt);
            } else if (next == '?' || becomes_question_mark(lt + 1)) {
                i = keep(lt, up_to_gt(html_, lt + 2));
            } else if (next == '/') {
                i = end_tag(lt);
            } else if (is_alpha(next)) {
                i = start_tag(lt);
            } else {
                out_ += '<';
                i = lt + 1;
            }
        }
        return std::move(out_);
    }
    bool restart() const { return restart_; }
    bool kept_as_written() const { return as_written_; }

private:
    // Is the GBK character at `at` one that has no Unicode form? Converted,
    // it is a "?", and "<?" begins a bogus comment.
    bool becomes_question_mark(std::size_t at) const {
        if (charset_ != Charset::gbk || static_cast<unsigned char>(html_[at]) < 0x80) return false;
        return web::gbk_to_utf8(html_.substr(at, text::gbk_char_length(html_, at))) == "?";
    }

    std::size_t keep(std::size_t from, std::size_t to) {
        out_.append(html_.substr(from, to - from));
        return to;
    }

    std::size_t declaration(std::size_t lt) {
        if (html_.compare(lt, 4, "<!--") == 0) {
            const std::size_t end = comment_end(html_, lt + 4);
            if (as_written_) return keep(lt, end);
            if (!may_leave_out()) out_ += "<!---->";
            return end;
        }
        // A CDATA section is one only in SVG or MathML content, which is kept
        // as written; elsewhere it is a bogus comment, like a doctype.
        if (as_written_ && html_.compare(lt, 9, "<![CDATA[") == 0) {
            const std::size_t close = charset_ == Charset::gbk
                                          ? text::gbk_find(html_, "]]>", lt + 9)
                                          : html_.find("]]>", lt + 9);
            return keep(lt, close == npos ? html_.size() : close + 3);
        }
        return keep(lt, up_to_gt(html_, lt + 2));
    }

    std::size_t end_tag(std::size_t lt) {
        const std::size_t n = html_.size();
        if (lt + 2 >= n) return keep(lt, n);
        if (!is_alpha(html_[lt + 2])) {
            if (html_[lt + 2] == '>') {  // "</>": nothing, but see may_leave_out
                keep(lt, lt + 3);
                empty_end_tag_at_ = out_.size();
                return lt + 3;
            }
            return keep(lt, up_to_gt(html_, lt + 2));  // a bogus comment
        }
        const Tag tag = read_tag(html_, lt + 2, nullptr);
        if (tag.end == npos) return keep(lt, n);
        const std::string_view name = html_.substr(lt + 2, tag.name_end - lt - 2);
        // Only the end tags of "a" and "select" change the scan.
        const unsigned kind = name.size() == 1 || name.size() == 6 ? kind_of(name) : 0;
        if (kind & kSelect) maybe_in_select_ = false;
        if ((kind & kAnchor) && depth_ <= kMaxDepth) anchor_listed_ = false;
        if (!formatting_open_.empty()) {
            if (depth_ <= kMaxDepth && text::ascii_iequals(name, formatting_open_.back()))
                formatting_open_.pop_back();
            else
                formatting_misnested_ = true;
        }
        if (depth_ <= kMaxDepth) keep(lt, tag.end);
        if (depth_ > 0) --depth_;
        return tag.end;
    }

    std::size_t start_tag(std::size_t lt) {
        kept_.clear();
        const Tag tag = read_tag(html_, lt + 1, &kept_);
        if (tag.end == npos) return keep(lt, html_.size());
        const std::string_view name = html_.substr(lt + 1, tag.name_end - lt - 1);
        const unsigned kind = kind_of(name);

        if (kind & kForeign) as_written_ = true;
        if (kind & kPlaintext) return keep(lt, html_.size());
        if (kind & kSelect) maybe_in_select_ = true;
        // Inside a select element some raw-text elements are dropped and what
        // follows them is markup; outside they hold raw text.
        if ((kind & kSelectDropsIt) && maybe_in_select_) as_written_ = true;
        if (kind & kClosesSelect) maybe_in_select_ = false;
        if (kind & kForm) form_met_ = true;
        if (kind & (kSelect | kMarker)) anchors_stay_ = true;
        if ((kind & kTable) && leave_out_) {
            // Left-out tags may have moved where the table goes: start again.
            restart_ = true;
            return html_.size();
        }

        if (!(kind & (kFormatting | kAnchor)) && !formatting_open_.empty())
            formatting_misnested_ = true;

        if (kind & (kScript | kStyle | kRawText))
            return raw_text_element(lt, tag.end, name, kind & kScript, kind & (kScript | kStyle));
        // An image reconstructs the formatting elements that were closed
        // early and are still listed; right after a formatting start tag, or
        // while none is listed, there are none, and it leaves no other trace.
        if ((kind & kImage) && (out_.size() == formatting_start_at_ || none_listed()) &&
            may_leave_out())
            return tag.end;
        if ((kind & kFormatting) || ((kind & kAnchor) && !anchor_listed_ && !anchors_stay_)) {
            const std::size_t end = formatting_around_text(tag.end, name);
            if (end != npos) return end;
        }
        if (kind & kAnchor) anchor_listed_ = true;
        if (kind & (kFormatting | kAnchor)) formatting_open_.push_back(name);
        if (kind & kVoid) {
            write_start_tag(lt, tag, name, kind);
        } else {
            ++depth_;
            if (depth_ <= kMaxDepth) write_start_tag(lt, tag, name, kind);
            if (depth_ > kMaxDepth) anchors_stay_ = formatting_misnested_ = true;
        }
        if (kind & kSkipsLineFeed) line_feed_skip_at_ = out_.size();
        if (kind & (kFormatting | kAnchor)) formatting_start_at_ = out_.size();
        return tag.end;
    }

    // Can a token that gives no text go here without a trace? Only where the
    // output so far ends a token, so that nothing on its two sides joins into
    // one ("<" and "p>" into a tag, "&amp" and ";" into a reference, "\r" and
    // "\n" into one line break), never in the markup kept as written, and not
    // right after a pre or listing start tag, whose next token is dropped if
    // it is a line feed, or after "</>", after which Gumbo reads the next
    // token differently (a later xmp element can lose its text). Nor after a
    // form start tag: Gumbo holds text back until the next node, and the end
    // tag of a form takes the form off the stack without handing that text
    // on first, so that it lands after the form unless a node came between.
    // Nor in markup with a table: in a table the parser gathers the text
    // between two tags and moves it out of the table when any of it is not
    // white space, so a tag left out would join two runs of text; and before
    // one, an image reconstructs the open formatting elements, which then
    // hold the table.
    // No formatting element listed: none to reconstruct, and no "a".
    bool none_listed() const { return formatting_open_.empty() && !formatting_misnested_; }

    bool may_leave_out() const {
        if (!leave_out_ || as_written_ || form_met_ || out_.size() == line_feed_skip_at_ ||
            out_.size() == empty_end_tag_at_)
            return false;
        return ends_cleanly(out_);
    }

    // Does the text end where what follows it cannot join it? Not after a "<"
    // ("<" and "p>"), a carriage return ("\r" and "\n" are one line break),
    // in a character reference ("&amp" and ";") or inside a character of the
    // charset (a GBK lead byte and what follows).
    bool ends_cleanly(std::string_view text) const {
        if (text.empty()) return true;
        const char last = text.back();
        if (last == '<' || last == '\r') return false;
        std::size_t k = text.size();
        while (k > 0 && (is_alnum(text[k - 1]) || text[k - 1] == '#')) --k;
        if (k > 0 && text[k - 1] == '&') return false;
        if (static_cast<unsigned char>(last) < 0x80) return true;
        // The last character whole? Walked from after the last byte below
        // 0x40, which is a character of its own in both charsets.
        std::size_t from = text.size();
        while (from > 0 && static_cast<unsigned char>(text[from - 1]) >= 0x40) --from;
        const std::string_view tail = text.substr(from);
        if (charset_ == Charset::utf8) return text::is_valid_utf8(tail);
        std::size_t at = 0;
        std::size_t length = 1;
        while (at < tail.size()) {
            length = text::gbk_char_length(tail, at);
            at += length;
        }
        return length == 2 || !text::is_gbk_lead(static_cast<unsigned char>(last));
    }

    // A formatting element (or an "a", see anchor_listed_) whose content is
    // text alone, and its end tag: the
    // text is written without them and the position after the end tag is
    // returned, or npos when they stay. Opened and closed with nothing but
    // text between, the element changes no other element's place: its text
    // reconstructs the formatting elements its start tag would have, and is
    // inserted where it would be without it. Formatting elements inside that
    // hold text alone go the same way ("<strong>&yen;<i>9.90</i></strong>"):
    // after text, or right after the start tag of the element around them,
    // nothing is left to reconstruct. (Not nobr, whose start tag can first
    // close an earlier one.)
    std::size_t formatting_around_text(std::size_t content_begin, std::string_view name) {
        if (text::ascii_iequals(name, "nobr") || !may_leave_out()) return npos;
        const std::size_t mark = out_.size();
        const std::size_t end = formatting_content(content_begin, name, 0);
        // Empty, it goes only where its start tag reconstructs nothing.
        if (end == npos || (out_.size() == mark && !none_listed())) {
            out_.resize(mark);
            return npos;
        }
        return end;
    }

    // Writes the content of a formatting element from `at` without the tags
    // of the formatting elements and images in it; the position after its end tag, or
    // npos when it holds anything else or a tag that goes would join what
    // stands on its two sides.
    std::size_t formatting_content(std::size_t at, std::string_view name, int nesting) {
        while (true) {
            const std::size_t lt = html_.find('<', at);
            if (lt == npos || lt + 2 >= html_.size()) return npos;
            out_.append(html_.substr(at, lt - at));
            if (!ends_cleanly(out_)) return npos;
            if (html_[lt + 1] == '/') {
                if (!end_tag_for(html_, lt + 2, name)) return npos;
                return read_tag(html_, lt + 2, nullptr).end;
            }
            if (nesting >= kMaxFormattingNesting || !is_alpha(html_[lt + 1])) return npos;
            const Tag inner = read_tag(html_, lt + 1, nullptr);
            if (inner.end == npos) return npos;
            const std::string_view inner_name = html_.substr(lt + 1, inner.name_end - lt - 1);
            const unsigned inner_kind = kind_of(inner_name);
            if (inner_kind & kImage) {  // after text or a start tag that goes
                at = inner.end;
                continue;
            }
            if (!(inner_kind & kFormatting) || text::ascii_iequals(inner_name, "nobr")) return npos;
            at = formatting_content(inner.end, inner_name, nesting + 1);
            if (at == npos) return npos;
        }
    }

    // The element whole (it nests nothing); `empty_it` leaves out its content.
    std::size_t raw_text_element(std::size_t lt, std::size_t content_begin, std::string_view name,
                                 bool script, bool empty_it) {
        const std::size_t content_end =
            script ? script_end(html_, content_begin) : raw_text_end(html_, content_begin, name);
        std::size_t end = html_.size();
        if (content_end < html_.size()) {
            end = read_tag(html_, content_end + 2, nullptr).end;
            if (end == npos) end = html_.size();
        }
        if (depth_ >= kMaxDepth) return end;
        if (empty_it && !as_written_) {
            keep(lt, content_begin);
            keep(content_end, end);
        } else {
            keep(lt, end);
        }
        return end;
    }

    void write_start_tag(std::size_t lt, const Tag& tag, std::string_view name, unsigned kind) {
        if (as_written_ || tag.all_attributes_kept || (kind & kFormatting)) {
            keep(lt, tag.end);
            return;
        }
        out_ += '<';
        out_.append(name);
        for (const Attribute& a : kept_) {
            out_ += ' ';
            out_.append(html_.substr(a.name_begin, a.name_end - a.name_begin));
            if (a.value_end > a.value_begin) {
                out_ += '=';
                out_.append(html_.substr(a.value_begin, a.value_end - a.value_begin));
            }
        }
        // The space keeps "/" out of an unquoted value.
        out_ += tag.self_closing ? " />" : ">";
    }

    std::string_view html_;
    Charset charset_;
    std::string out_;
    std::vector<Attribute> kept_;
    int depth_ = 0;
    bool leave_out_;        // tags that give no text may be left out (no table met)
    bool restart_ = false;  // a table met after all
    bool form_met_ = false;
    // An "a" start tag first closes an "a" still listed with the formatting
    // elements, so an "a" around text goes like a formatting element only
    // while none is: the last "a" tag written was an end tag, which takes it
    // off the list unless a table, applet, marquee or object stands between
    // (no tags go in markup with a table) or a select ignores it.
    bool anchor_listed_ = false;
    bool anchors_stay_ = false;
    // The formatting elements and "a" elements whose start tags were written
    // and end tags not yet, while each was closed by its own end tag in turn
    // with no other tag inside: then the parser lists just these, all open.
    // Once another tag came inside one (it may close them early, and then
    // they stay listed to be reconstructed) the list is not known.
    std::vector<std::string_view> formatting_open_;
    bool formatting_misnested_ = false;  // an applet, marquee, object or select met, or nesting cut
    std::size_t line_feed_skip_at_ = npos;
    std::size_t empty_end_tag_at_ = npos;     // the output's size after "</>"
    std::size_t formatting_start_at_ = npos;  // the output's size after a formatting start tag
    bool maybe_in_select_ = false;
    bool as_written_ = false;
};

}  // namespace

namespace {

// Gumbo (0.10) aborts the program on markup such as
// "<svg><head><title><select></select></body>": after foreign content its
// insertion mode can go astray, and a body end tag then finds no body element
// where it expects one. A fragment has no body element, so such an end tag
// closes nothing anyway; where markup was kept as written, every "</body"
// and "</html" becomes "</bodx" and "</htmx", end tags that close nothing
// either.
void defuse_body_end_tags(std::string& markup) {
    const auto at_ci = [&](std::size_t at, std::string_view word) {
        return at + word.size() <= markup.size() &&
               text::ascii_iequals(std::string_view(markup).substr(at, word.size()), word);
    };
    for (std::size_t lt = markup.find("</"); lt != npos; lt = markup.find("</", lt + 1))
        if (at_ci(lt, "</body") || at_ci(lt, "</html")) markup[lt + 5] = 'x';
}

}  // namespace

std::string lean_markup(std::string_view html, Charset charset) {
    Leaner leaner(html, charset, true);
    std::string lean = leaner.run();
    if (leaner.restart()) {
        Leaner again(html, charset, false);
        lean = again.run();
        if (again.kept_as_written()) defuse_body_end_tags(lean);
    } else if (leaner.kept_as_written()) {
        defuse_body_end_tags(lean);
    }
    return lean;
}

}  // namespace beanpod::signin

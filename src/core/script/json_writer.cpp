/*
 * Turns a JsonValue tree into compact JSON text by recursion. write_json picks the form by the
 * value's kind, numbers go through js_number_text, and strings and member names go through
 * write_json_string. write_json_string copies runs of bytes that need no escape in one append and
 * breaks a run only at a byte it must rewrite. to_json_text starts from an empty Text.
 */
#include "script/json_writer.h"

#include "script/number_text.h"
#include "text/text.h"

namespace beanpod::script {

namespace {

// True for the quote, the backslash, every byte below 0x20 and DEL (0x7F).
bool needs_escape(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c == 0x7F; }

}  // namespace

void write_json_string(std::string_view text, Text& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // plain_from is where the pending run of unescaped bytes begins; flush appends
    // text[plain_from, at) to out.
    std::size_t plain_from = 0;
    std::size_t at = 0;
    auto flush = [&] { out.append(text, plain_from, at - plain_from); };
    while (at < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        // A whole double-byte character joins the pending run, so its trail byte is never tested
        // as a character of its own.
        if (text::gbk_char_length(text, at) == 2) {
            at += 2;
            continue;
        }
        const char* escape = nullptr;
        switch (c) {
            case '"':
                escape = "\\\"";
                break;
            case '\\':
                escape = "\\\\";
                break;
            case '\b':
                escape = "\\b";
                break;
            case '\t':
                escape = "\\t";
                break;
            case '\n':
                escape = "\\n";
                break;
            case '\f':
                escape = "\\f";
                break;
            case '\r':
                escape = "\\r";
                break;
            default:
                break;
        }
        // A lead byte without its trail byte stays as it is, unless the
        // backslash of an escape follows it, which would pair with it.
        bool lone_lead_before_escape = text::is_gbk_lead(c) && at + 1 < text.size() &&
                                       needs_escape(static_cast<unsigned char>(text[at + 1]));
        // A plain byte only grows the pending run.
        if (!needs_escape(c) && !lone_lead_before_escape) {
            ++at;
            continue;
        }
        // The run before this byte must be written first, or the escape would land ahead of it.
        flush();
        if (escape != nullptr) {
            out += escape;
        } else if (lone_lead_before_escape) {
            // Only the lead byte becomes '?'. The escape-worthy byte after it is escaped on the
            // next pass, so lead 0x81 followed by '"' gives ?\".
            out += '?';
        } else {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
        // plain_from restarts after the byte just written, so flush never copies it again.
        ++at;
        plain_from = at;
    }
    // Writes the run that reaches the end of the text.
    flush();
    out += '"';
}

void write_json(const JsonValue& value, Text& out) {
    switch (value.kind()) {
        case JsonValue::Kind::Null:
            out += "null";
            break;
        case JsonValue::Kind::Boolean:
            out += value.as_boolean() ? "true" : "false";
            break;
        case JsonValue::Kind::Number: {
            Text number = js_number_text(value.as_number());
            // JSON has no form for Infinity and NaN; JSON.stringify writes null.
            out += (number == "NaN" || number == "Infinity" || number == "-Infinity") ? "null"
                                                                                      : number;
            break;
        }
        case JsonValue::Kind::String:
            write_json_string(value.as_string(), out);
            break;
        case JsonValue::Kind::Array: {
            out += '[';
            // A comma goes before every element but the first, so an empty array is "[]".
            bool first = true;
            for (const JsonValue& element : value.elements()) {
                if (!first) {
                    out += ',';
                }
                first = false;
                write_json(element, out);
            }
            out += ']';
            break;
        }
        case JsonValue::Kind::Object: {
            out += '{';
            bool first = true;
            // Members are written in their stored order, each name escaped like any string.
            for (const JsonMember& member : value.members().members()) {
                if (!first) {
                    out += ',';
                }
                first = false;
                write_json_string(member.name, out);
                out += ':';
                write_json(member.value, out);
            }
            out += '}';
            break;
        }
    }
}

Text to_json_text(const JsonValue& value) {
    Text out;
    write_json(value, out);
    return out;
}

}  // namespace beanpod::script

#pragma once
// JSON text of a value as JSON.stringify writes it: no white space, members
// in insertion order, strings in double quotes, characters beyond ASCII as
// themselves (GBK bytes in, GBK bytes out). Escaped: '"' and '\\', the control
// characters (\b \t \n \f \r by their short forms, the others and DEL as
// \u00xx). Numbers in JavaScript's shortest form; non-finite numbers as null.

#include "script/json_value.h"
#include "text/text.h"

namespace beanpod::script {

void write_json(const JsonValue& value, Text& out);
Text to_json_text(const JsonValue& value);

// One string in double quotes, escaped as above. A lead byte without its
// trail byte (invalid GBK) is kept, except right before an escaped character,
// where it is written as "?": the escape's backslash would pair with it.
void write_json_string(std::string_view text, Text& out);

}  // namespace beanpod::script

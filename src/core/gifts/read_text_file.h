#pragma once
// Reads a text file that the user picked as GBK text. Text files on Linux
// are normally UTF-8, those saved on a Chinese Windows GBK: a file whose
// bytes are valid UTF-8 is converted, any other is taken as GBK already.

#include <string>
#include "text/text.h"

namespace beanpod::gifts {

// The file's text up to its first NUL byte (a binary file gives whatever
// comes before it); empty when the file cannot be read.
Text read_text_file(const std::string& path);

}  // namespace beanpod::gifts

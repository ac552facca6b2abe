#pragma once
// Shows picture bytes (PNG or JPEG) in a picture box, scaled into it with
// its proportions kept. Bytes that do not decode leave the box empty.

#include <QImage>
#include "text/text.h"

class QLabel;

namespace beanpod::gui {

QImage decode_image(const Bytes& bytes);
// True when a picture is shown.
bool show_picture(QLabel* box, const Bytes& bytes);
void clear_picture(QLabel* box);

}  // namespace beanpod::gui

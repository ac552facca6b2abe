#pragma once
// For the start-up benchmark: when BEANPOD_REPORT_FIRST_PAINT names a file,
// the moment the first window has been painted (CLOCK_MONOTONIC, in
// nanoseconds) is appended to it as "first_paint_ns <value>". Does nothing
// when the variable is not set.

namespace beanpod::gui {

// Call once, right after the QApplication is made.
void report_first_paint_if_asked();

}  // namespace beanpod::gui

// Tooltip windows that let the pointer through to what lies under them.
#pragma once

namespace orvale::shell {

// GTK places the web view's tooltip just below the pointer, over whatever control is there, and the
// tooltip window takes the presses, releases and wheel turns that land on it: a click meant for the
// control under it is lost. Every tooltip window of the program gets an empty input shape, so the
// pointer's input goes to the window beneath; GTK hides the tooltip on that press as on any other.
// Installed once for the process; later calls do nothing.
void let_tooltips_pass_the_pointer();

}  // namespace orvale::shell

// Keeps the web view's tooltip true to what lies under a pointer that rests while the page changes.
#pragma once

#include <webkit2/webkit2.h>

namespace orvale::shell {

// WebKit looks for the element under the pointer, whose title is the tooltip, only when the pointer
// moves: a button that goes away under a resting pointer leaves its tooltip shown over whatever took
// its place. While the view has a tooltip, each new frame of the page is followed by the pointer's
// position given to the view again, so WebKit looks once more and keeps, changes or hides it.
void recheck_tooltip_on_new_frames(WebKitWebView* view);

}  // namespace orvale::shell

// The web view drawn whole whenever part of it has to be drawn again.
#pragma once

#include <webkit2/webkit2.h>

namespace orvale::shell {

// Where the page comes in shared memory (software rendering: no GPU render node, as in a virtual
// machine or under Xvfb), WebKitGTK 2.50 keeps it upside down and paints it flipped back, but fills the
// flipped rectangle of what GTK asked it to draw: a redraw of part of the view (the X server's expose
// when a tooltip, menu or other window over it goes) paints the mirror image of that part, and the part
// itself stays blank until the page changes. WebKit's own redraws are of the whole view, whose mirror
// image is itself. So every redraw that reaches part of the view is widened to all of it.
// Can go once WebKit paints shared-memory pages through the clip it is given (its
// AcceleratedBackingStore::Buffer::paint filling the clip before its flip).
void redraw_the_view_whole(WebKitWebView* view);

}  // namespace orvale::shell

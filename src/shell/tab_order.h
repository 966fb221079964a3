// Keeps the Tab key's order in the page, which is the window's only stop of it.
#pragma once

#include <webkit2/webkit2.h>

namespace orvale::shell {

// Past the last element of the page's Tab order (before the first, with Shift+Tab) WebKit hands the
// focus to the window for its next widget, and passes the key on to it as well. The window has none:
// GTK takes the focus off the view and gives it straight back, once for each, and the page is left
// with no element focused, a stop at which nothing shows the focus. Instead the view keeps the focus
// and is given the press once more: from no focused element, the page's own order starts over at its
// other end. `view` must keep its last press (keep_last_press).
void keep_tab_order_in_page(GtkWindow* window, WebKitWebView* view);

}  // namespace orvale::shell

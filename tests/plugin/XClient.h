#pragma once

/** A second client of the display, as another program or the window manager is: asks the window
    `window` to close (the window manager's delete request). False when the display did not open.
    Any thread. */
bool sendCloseRequest (unsigned long window);

#pragma once
// The toolkit's own X connection, shared by the helpers that speak to the X
// server beside it.

#include <xcb/xcb.h>

// The X server of the display the toolkit was given (-display included); null
// where the program does not run on X.
xcb_connection_t* toolkitConnection();

// The atom of `name` on that server.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name);

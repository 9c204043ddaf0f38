/*
 * Hands out the toolkit's X connection and turns names into atoms, waiting on the server for each.
 */
#include "support/widgets/ToolkitX.h"

#include <QX11Info>

#include <cstdlib>
#include <cstring>

xcb_connection_t* toolkitConnection() { return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr; }

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    // A failed request leaves a null reply, which becomes XCB_ATOM_NONE.
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

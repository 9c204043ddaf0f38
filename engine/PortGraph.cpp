/*
 * Keeps the virtual-port graph as eight bit rows and tests it for feedback loops. Adding and
 * removing set or clear a single bit, so the graph cannot tell how many pipelines share an edge; a
 * caller must count them and remove the edge with the last.
 */
#include "engine/PortGraph.h"

namespace engine {

namespace {
// The range tests keep the row index and shift within 0-7 in the edge functions.
bool bothVirtual(unsigned from, unsigned to) {
    return from < PORT_COUNT && to < PORT_COUNT && isVirtualPort(from) && isVirtualPort(to);
}
}  // namespace

void portGraphAddEdge(PortGraph& graph, unsigned from, unsigned to) {
    // An edge from port 9 to port 11 sets bit 1 of row 3.
    if (bothVirtual(from, to)) graph.rows[to - 8] = uint8_t(graph.rows[to - 8] | 1u << (from - 8));
}

void portGraphRemoveEdge(PortGraph& graph, unsigned from, unsigned to) {
    if (bothVirtual(from, to)) graph.rows[to - 8] = uint8_t(graph.rows[to - 8] & ~(1u << (from - 8)));
}

bool portGraphIsAcyclic(const PortGraph& graph) {
    // Works on a copy, since edges are struck out as their source ports are taken.
    uint8_t rows[8];
    unsigned ready = 0;  // ports with no incoming edge left, not yet taken out
    for (unsigned r = 0; r < 8; ++r) {
        rows[r] = graph.rows[r];
        if (rows[r] == 0) ready |= 1u << r;
    }
    // When each port has an incoming edge, following edges backwards never ends, so there must be
    // a loop.
    if (ready == 0) return false;
    unsigned taken = 0;
    while (ready) {
        for (unsigned c = 0; c < 8; ++c) {
            if (!(ready >> c & 1)) continue;
            ready &= ~(1u << c);
            taken |= 1u << c;
            for (unsigned r = 0; r < 8; ++r) {
                // Taking port c strikes its edge into r. With the single edge 8 to 9, taking bit 0
                // empties row 1 and makes port 9 ready.
                if (!(rows[r] >> c & 1)) continue;
                rows[r] = uint8_t(rows[r] & ~(1u << c));
                if (rows[r] == 0 && !((taken | ready) >> r & 1)) ready |= 1u << r;
            }
        }
    }
    // An edge still left belongs to a loop or lies behind one; a port feeding itself never becomes
    // ready and ends here.
    for (uint8_t r : rows)
        if (r) return false;
    return true;
}

}  // namespace engine

#pragma once
// The virtual-port graph: which virtual input ports feed which virtual output
// ports. MIDI sent to virtual output n comes back in on virtual input n, so a
// loop in this graph is a feedback loop.
//   row r (0-7) is virtual port 8 + r as a destination; bit s of row r set means
//   a pipeline from virtual input 8 + s ends at virtual output 8 + r.

#include <cstdint>

#include "engine/Pipe.h"

namespace engine {

struct PortGraph {
    uint8_t rows[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    bool isEmpty() const {
        for (uint8_t r : rows)
            if (r) return false;
        return true;
    }
    bool hasEdge(unsigned from, unsigned to) const {
        return isVirtualPort(from) && isVirtualPort(to) && from < PORT_COUNT && to < PORT_COUNT &&
               (rows[to - 8] >> (from - 8) & 1) != 0;
    }
    friend bool operator==(const PortGraph& a, const PortGraph& b) {
        for (int i = 0; i < 8; ++i)
            if (a.rows[i] != b.rows[i]) return false;
        return true;
    }
    friend bool operator!=(const PortGraph& a, const PortGraph& b) { return !(a == b); }
};

// One edge, from a virtual input port to a virtual output port; 0xFF = none.
struct PortEdge {
    uint8_t from = 0xFF;
    uint8_t to = 0xFF;
    bool valid() const { return from < PORT_COUNT && to < PORT_COUNT && isVirtualPort(from) && isVirtualPort(to); }
};

// Both helpers do nothing unless both ports are virtual (8-15).
void portGraphAddEdge(PortGraph& graph, unsigned from, unsigned to);
void portGraphRemoveEdge(PortGraph& graph, unsigned from, unsigned to);
// Kahn's test; an empty graph is acyclic, an edge from a port to itself is a loop.
bool portGraphIsAcyclic(const PortGraph& graph);

}  // namespace engine

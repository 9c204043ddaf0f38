#pragma once
// Whether a new pipe is being dragged from the palette: the grid offers every
// column while it is.

namespace detail {
inline bool& pipeDragActiveFlag() {
    static bool active = false;
    return active;
}
}  // namespace detail

inline bool isPipeDragActive() { return detail::pipeDragActiveFlag(); }
inline void setPipeDragActive(bool active) { detail::pipeDragActiveFlag() = active; }

#pragma once
// Whether the editor shows tool tips (pipe summaries, parameter tips). One flag
// for the whole process, true at start; the window state restores the user's choice.

bool showTooltips();
void setShowTooltips(bool on);

#pragma once

// The cost of one more bubble in the agent page's thread and a phone's agent
// panel as the conversation grows; prints its figures. True when the cost
// stays the same however long the conversation already is.
bool benchThread(int phones, int fleetBubbles, int panelBubbles, int rounds);

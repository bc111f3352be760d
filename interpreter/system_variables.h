// The process-wide part of the system variables and strings (the numbers 9,000,000 + n and
// 9,900,000 + n that VariableStore routes to its system entries): the free text of system
// string 51, the internal clipboard of string 57 and the player's answer about the system
// clipboard. They live as long as the process; restarts of the game keep them.
#pragma once

#include <string>

// System string 51: a text the game keeps for itself.
extern std::string SystemFreeText;
// System string 57 without the system clipboard: what the game last wrote.
extern std::string InternalClipboardText;

// Back to a fresh process: the texts empty, the player not asked about the clipboard yet.
void ResetSystemValueGlobals();

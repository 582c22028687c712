// Cancel: long operations ask between frames whether the user wants the current channel cut
// short (Escape in the window). The asking is installable: the window filters its event
// queue, the command line never cancels, tests script an answer.
#pragma once

namespace tessaly {

using CancelPoll = bool (*)();

// Installs the poll and returns the previous one; nullptr restores the default (never cancel).
CancelPoll SetCancelPoll(CancelPoll pPoll);

// True when the user asked to cut the current operation short since the last call. Never on a
// thread that has said it does not cancel: work behind the user's back (a player's pieces) must
// neither be cut short nor take the user's Escape from the command it was meant for.
bool Cancel();
void NeverCancelOnThisThread();

} // namespace tessaly

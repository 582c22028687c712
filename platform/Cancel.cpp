/*
 * Passes each cancel question to one poll shared by all threads, unless the asking thread has
 * opted out.
 */
#include "Cancel.h"

namespace tessaly {
namespace {

bool NeverCancel() { return false; }

CancelPoll s_pCancelPoll = NeverCancel;
thread_local bool t_bNeverCancel = false;

} // namespace

CancelPoll SetCancelPoll(CancelPoll pPoll) {
    CancelPoll pPrevious = s_pCancelPoll;
    s_pCancelPoll = pPoll ? pPoll : NeverCancel;
    return pPrevious;
}

// The thread's flag is tested first, so an opted-out thread never runs the poll.
bool Cancel() { return !t_bNeverCancel && s_pCancelPoll(); }

void NeverCancelOnThisThread() { t_bNeverCancel = true; }

} // namespace tessaly

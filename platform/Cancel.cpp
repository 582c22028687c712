#include "Cancel.h"

namespace tessaly {
namespace {

bool NeverCancel() { return false; }

CancelPoll s_pCancelPoll = NeverCancel;

} // namespace

CancelPoll SetCancelPoll(CancelPoll pPoll) {
    CancelPoll pPrevious = s_pCancelPoll;
    s_pCancelPoll = pPoll ? pPoll : NeverCancel;
    return pPrevious;
}

bool Cancel() { return s_pCancelPoll(); }

} // namespace tessaly

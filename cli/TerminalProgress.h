// A progress bar drawn on stderr, for the command line when stderr is a terminal.
#pragma once

#include "Progress.h"

namespace tessaly {

class TerminalProgress : public Progress {
public:
    ~TerminalProgress() override;

protected:
    void Changed() override;

private:
    int m_iShown = -1; // percentage last drawn
};

} // namespace tessaly

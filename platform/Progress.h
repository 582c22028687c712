// Progress: the bar a long operation moves (minimum, maximum, position, step, StepIt). The
// window adapts its progress bar, the command line draws one on a terminal, tests count.
#pragma once

namespace tessaly {

class Progress {
public:
    virtual ~Progress() = default;

    int Min() const { return m_iMin; }
    int Max() const { return m_iMax; }
    int Position() const { return m_iPosition; }
    int Step() const { return m_iStep; }

    void SetMin(int i);
    void SetMax(int i);
    // Kept within Min .. Max.
    void SetPosition(int i);
    void SetStep(int i) { m_iStep = i; }
    // Position + Step; past Max the bar starts again from Min, as a stepped bar does.
    void StepIt();

protected:
    // Called after every change of the range or the position.
    virtual void Changed() {}

private:
    int m_iMin = 0;
    int m_iMax = 100;
    int m_iPosition = 0;
    int m_iStep = 1;
};

} // namespace tessaly

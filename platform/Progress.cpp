#include "Progress.h"

#include <algorithm>

namespace tessaly {

void Progress::SetMin(int i) {
    m_iMin = i;
    m_iMax = std::max(m_iMax, i);
    m_iPosition = std::clamp(m_iPosition, m_iMin, m_iMax);
    Changed();
}

void Progress::SetMax(int i) {
    m_iMax = i;
    m_iMin = std::min(m_iMin, i);
    m_iPosition = std::clamp(m_iPosition, m_iMin, m_iMax);
    Changed();
}

void Progress::SetPosition(int i) {
    m_iPosition = std::clamp(i, m_iMin, m_iMax);
    Changed();
}

void Progress::StepIt() {
    m_iPosition += m_iStep;
    if (m_iPosition > m_iMax || m_iPosition < m_iMin) m_iPosition = m_iMin;
    Changed();
}

} // namespace tessaly

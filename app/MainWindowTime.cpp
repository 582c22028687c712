// Time along the pictures in the window: the play position and the time selection set on the
// time ruler and drawn over both paint boxes, the keys that move, zoom to and play them, Loop,
// and the label and Cancel shown beside the progress bar while long work runs.
#include "MainWindow.h"

#include "LevelMeterView.h"
#include "SelectionTool.h"

#include "Parse.h"
#include "PictureScale.h"
#include "Playback.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include <cmath>

namespace tessaly {
namespace {

constexpr int kClickSlack = 3; // ruler pixels a press may move and still be a click
constexpr int kStatusHeight = 16;
constexpr int kLoopWidth = 50;
constexpr int kMeterWidth = 64;
constexpr int kBypassWidth = 62;
constexpr int kCancelWidth = 56;
const QString kPreRollKey = QStringLiteral("play/preRoll");
const QString kPostRollKey = QStringLiteral("play/postRoll");
constexpr double kLongestRoll = 60.0; // seconds

// A roll read back from the settings: a number of seconds within reach, else the default.
double RollOf(const QVariant& value, double dDefault) {
    bool bNumber = false;
    const double d = value.toDouble(&bNumber);
    return bNumber && d >= 0 && d <= kLongestRoll ? d : dDefault;
}

} // namespace

void TForm1::BuildTimeControls() {
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    LoopCheck = new QCheckBox(QStringLiteral("Loop"), Body);
    LoopCheck->setFont(small);
    LoopCheck->setFocusPolicy(Qt::NoFocus); // the tab order of the panel stays as it was
    BusyLabel = new QLabel(Body);
    BusyLabel->setAutoFillBackground(true); // over the readout while shown
    BusyLabel->hide();
    CancelButton = new QPushButton(QStringLiteral("Cancel"), Body);
    CancelButton->setFont(small);
    CancelButton->setFocusPolicy(Qt::NoFocus);
    CancelButton->hide();
    BusyScope::SetCancelButton(CancelButton);
    LevelMeter =
        new TLevelMeterView([] { return HeardLevels(TLevelMeterView::kWindowSeconds); }, Body);
    BypassCheck = new QCheckBox(QStringLiteral("Original"), Body);
    BypassCheck->setFont(small);
    BypassCheck->setFocusPolicy(Qt::NoFocus);
    connect(BypassCheck, &QCheckBox::toggled, this, [this](bool bOriginal) {
        if (!m_pStream) return;
        m_pStream->SetBypass(bOriginal);
        StatusLine->setText(!m_pStream->HasBypass() ? QStringLiteral("No original to hear here")
                            : bOriginal             ? QStringLiteral("Hearing the original")
                                                    : QStringLiteral("Hearing the edited sound"));
    });

    TimeRuler->onPress = [this](int x) { RulerPressed(x); };
    TimeRuler->onDrag = [this](int x) { RulerDragged(x); };
    TimeRuler->onRelease = [this](int x) { RulerReleased(x); };
    const QSettings settings;
    m_dPreRoll = RollOf(settings.value(kPreRollKey), m_dPreRoll);
    m_dPostRoll = RollOf(settings.value(kPostRollKey), m_dPostRoll);

    TimeRuler->setToolTip(QStringLiteral(
        "Click: the play position (Home, End, Page Up, Page Down move it); drag: select a stretch "
        "of time, which Play plays (Escape or a click clears it, Ctrl+E zooms to it)"));
    CancelButton->setToolTip(QStringLiteral("Cut the work in progress short (Escape)"));
}

void TForm1::FollowAgain() {
    m_bFollowing = true;
    if (m_bPlaying) FollowPlayback();
}

BusyShow TForm1::BusyShown() const { return {BusyLabel, CancelButton, iBusyShownAfterMs}; }

// The readout's line, with Loop at its right end; the label and Cancel of long work over it.
void TForm1::LayOutTimeControls(int iLeftWidth, int iHeight) {
    const int y = iHeight - kStatusHeight;
    const int xBypass = std::max(0, iLeftWidth - kLoopWidth - kBypassWidth);
    BypassCheck->setGeometry(xBypass, y, kBypassWidth, kStatusHeight);
    const int xMeter = std::max(0, xBypass - kMeterWidth - 2);
    StatusLine->setGeometry(4, y, std::max(0, xMeter - 6), kStatusHeight);
    LevelMeter->setGeometry(xMeter, y + 1, kMeterWidth, kStatusHeight - 2);
    LoopCheck->setGeometry(std::max(0, iLeftWidth - kLoopWidth), y, kLoopWidth, kStatusHeight);
    BusyLabel->setGeometry(4, y, std::max(0, iLeftWidth - 6 - kCancelWidth), kStatusHeight);
    CancelButton->setGeometry(std::max(0, iLeftWidth - kCancelWidth - 1), y, kCancelWidth,
                              kStatusHeight);
}

int TForm1::TimeBlock() const {
    if (m_document.HasSound()) return m_document.SoundBlock();
    if (const std::optional<int> iBlock = ParseInt(SizesCombo->currentText().toStdString());
        iBlock && *iBlock > 0)
        return *iBlock;
    return m_pImageA ? m_pImageA->GetBitmap()->Height() : 0;
}

// The left edge of the picture is the sound's start, although the first column's centre lies
// half a frame on.
std::int64_t TForm1::FrameOfPlace(double dPlace) const {
    if (dPlace <= 0) return 0;
    return std::llround(FrameAtPlace(dPlace, TimeBlock()));
}

double TForm1::PlaceOfFrame(double dFrame) const { return PlaceAtFrame(dFrame, TimeBlock()); }

void TForm1::SetPlayPlace(double dPlace) {
    m_dPlayPlace = dPlace < 0 ? -1.0 : std::min(dPlace, double(View().PictureWidth()));
    ShowTimeMarks();
}

void TForm1::SetSelection(double dFrom, double dTo) {
    const double w = View().PictureWidth();
    if (dFrom < 0 || dTo <= dFrom) {
        m_dSelectionFrom = m_dSelectionTo = -1.0;
    } else {
        m_dSelectionFrom = std::min(dFrom, w);
        m_dSelectionTo = std::min(dTo, w);
    }
    ShowTimeMarks();
}

void TForm1::ShowTimeMarks() {
    const TPictureView view = View();
    const int W = PaintBox1->Width();
    const auto x = [&](double dPlace) { return dPlace < 0 ? -1.0 : view.XOf(dPlace, W); };
    // Marks out of view are not drawn; a selection is cut to the box.
    const auto shown = [W](double dX) { return dX >= 0 && dX <= W ? dX : -1.0; };
    double dFromX = -1.0, dToX = -1.0;
    if (HasSelection() && x(m_dSelectionTo) > 0 && x(m_dSelectionFrom) < W) {
        dFromX = std::max(0.0, x(m_dSelectionFrom));
        dToX = std::min(double(W), x(m_dSelectionTo));
    }
    const double dPlayX = shown(x(m_dPlayPlace));
    PaintBox1->SetTimeMarks(dPlayX, dFromX, dToX);
    PaintBox2->SetTimeMarks(dPlayX, dFromX, dToX);
    TimeRuler->SetMarks(dPlayX, dFromX, dToX);
    WaveformStrip->update();
}

void TForm1::RulerPressed(int x) {
    if (!BothImages() || m_pImageA->GetBitmap()->IsEmpty()) return;
    m_iRulerPressX = x;
    m_bRulerDragged = false;
}

void TForm1::RulerDragged(int x) {
    if (m_iRulerPressX < 0) return;
    if (!m_bRulerDragged && std::abs(x - m_iRulerPressX) <= kClickSlack) return;
    m_bRulerDragged = true;
    const TPictureView view = View();
    const int W = PaintBox1->Width();
    const auto place = [&](int i) {
        return std::clamp(view.ColumnAt(i, W), 0.0, double(view.PictureWidth()));
    };
    SetSelection(place(std::min(x, m_iRulerPressX)), place(std::max(x, m_iRulerPressX)));
}

// A click sets the play position and clears the selection; a drag leaves the selection made.
void TForm1::RulerReleased(int x) {
    if (m_iRulerPressX < 0) return;
    if (!m_bRulerDragged) {
        const TPictureView view = View();
        ClearSelection();
        SetPlayPlace(
            std::clamp(view.ColumnAt(x, PaintBox1->Width()), 0.0, double(view.PictureWidth())));
    } else {
        RulerDragged(x);
    }
    m_iRulerPressX = -1;
}

// Escape while work runs reaches the work's cancel poll and never comes here.
void TForm1::EscapePressed() {
    if (fnClearRegionSelection && fnClearRegionSelection()) return;
    ClearSelection();
}

// The play position moved by a key; the view turns to show it.
void TForm1::MovePlayPlace(double dPlace) {
    if (!BothImages() || m_pImageA->GetBitmap()->IsEmpty()) return;
    TPictureView view = View();
    const double dBefore = m_dPlayPlace >= 0 ? m_dPlayPlace : view.First();
    SetPlayPlace(std::clamp(dPlace, 0.0, double(view.PictureWidth())));
    const auto inView = [&] {
        return m_dPlayPlace >= view.First() && m_dPlayPlace <= view.First() + view.Columns();
    };
    if (inView()) return;
    view.ScrollBy(static_cast<int>(std::lround(m_dPlayPlace - dBefore)));
    if (!inView()) view.ScrollTo(static_cast<int>(m_dPlayPlace) - view.Columns() / 2);
    ShowView(view);
}

// The selection's columns in view, or the closest zoom around a selection narrower than that.
// A region selected in the pictures comes first, as for Play.
void TForm1::ZoomToSelection() {
    int x0 = 0, x1 = 0;
    if (m_pSelect->PlayedColumns(x0, x1)) {
        m_pSelect->ZoomToSelection();
        return;
    }
    if (!HasSelection()) return;
    TPictureView view = View();
    const int iFirst = static_cast<int>(std::floor(m_dSelectionFrom));
    const int iSelected = static_cast<int>(std::ceil(m_dSelectionTo)) - iFirst;
    const int iColumns = std::max(iSelected, view.FewestColumns(PaintBox1->Width()));
    const int iMiddle = static_cast<int>(std::lround((m_dSelectionFrom + m_dSelectionTo) / 2));
    view.Show(iColumns > iSelected ? iMiddle - iColumns / 2 : iFirst, iColumns);
    ShowView(view);
}

void TForm1::PlayViewClick() {
    if (!BothImages()) return;
    if (m_bPlaying) { // played anew from the view
        StopPlayback();
        ShowPlaying(false);
    }
    PlayChosen(true);
}

void TForm1::PlayRolledClick() {
    if (!BothImages()) return;
    if (m_bPlaying) { // played anew with the rolls
        StopPlayback();
        ShowPlaying(false);
    }
    PlayChosen(false, true);
}

// The menu's entry is ticked as the loops are joined.
void TForm1::SetJoinLoops(bool bJoin) {
    m_bJoinLoops = bJoin;
    if (QAction* pAction = Action("joinLoops")) {
        pAction->setCheckable(true);
        pAction->setChecked(bJoin);
    }
}

void TForm1::AskRolls() {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Pre- and post-roll"));
    auto* pLayout = new QFormLayout(&dialog);
    const auto field = [&](double dValue) {
        auto* pBox = new QDoubleSpinBox(&dialog);
        pBox->setRange(0.0, kLongestRoll);
        pBox->setDecimals(2);
        pBox->setSingleStep(0.5);
        pBox->setSuffix(QStringLiteral(" s"));
        pBox->setValue(dValue);
        return pBox;
    };
    QDoubleSpinBox* pPre = field(m_dPreRoll);
    QDoubleSpinBox* pPost = field(m_dPostRoll);
    pLayout->addRow(QStringLiteral("Before the selection:"), pPre);
    pLayout->addRow(QStringLiteral("After the selection:"), pPost);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(pButtons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    pLayout->addRow(pButtons);
    if (dialog.exec() == QDialog::Accepted) SetRolls(pPre->value(), pPost->value());
}

void TForm1::SetRolls(double dPreRoll, double dPostRoll) {
    m_dPreRoll = std::clamp(dPreRoll, 0.0, kLongestRoll);
    m_dPostRoll = std::clamp(dPostRoll, 0.0, kLongestRoll);
    QSettings settings;
    settings.setValue(kPreRollKey, m_dPreRoll);
    settings.setValue(kPostRollKey, m_dPostRoll);
}

void TForm1::PlayChosen(bool bView, bool bRolled) {
    const TPictureView view = View();
    const bool bLoop = LoopCheck->isChecked();
    const auto endFrame = [&](double dPlace) {
        return dPlace >= view.PictureWidth() ? std::int64_t(-1) : FrameOfPlace(dPlace);
    };
    TPlayRequest request;
    int x0 = 0, x1 = 0;
    if (!bView && m_pSelect->PlayedColumns(x0, x1)) { // a region: the time of its columns
        request = {FrameOfPlace(x0), endFrame(x1 + 1.0), bLoop};
    } else if (!bView && HasSelection()) {
        request = {FrameOfPlace(m_dSelectionFrom), endFrame(m_dSelectionTo), bLoop};
    } else if (bView || bLoop) {
        request = {FrameOfPlace(view.First()), endFrame(view.First() + view.Columns()), bLoop};
    } else {
        request = {FrameOfPlace(std::max(0.0, m_dPlayPlace)), -1, false};
    }
    if (bRolled) { // the rolls around it: a loop gets its pre-roll once, before the first pass
        const int iRate = RulerRate();
        const std::int64_t iPre = std::llround(m_dPreRoll * iRate);
        const std::int64_t iPost = std::llround(m_dPostRoll * iRate);
        if (request.bLoop) {
            request.iLeadIn = std::max<std::int64_t>(request.iFrom - iPre, 0);
        } else {
            request.iFrom = std::max<std::int64_t>(request.iFrom - iPre, 0);
            if (request.iTo >= 0) request.iTo += iPost; // past the end: to the end
        }
    }
    m_lastPlayRequest = request;
    m_bFollowing = true;
    PlayStretch(request.iFrom, request.iTo, request.bLoop, request.iLeadIn);
}

} // namespace tessaly

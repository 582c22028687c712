// The window's view of the picture: zoom and scroll (wheel, keys, scroll bar), the rulers, the
// readout under the pointer and the playback cursor. The Parts' commands live in MainWindow.cpp.
#include "MainWindow.h"
#include "SelectionTool.h"

#include "Parse.h"
#include "PictureScale.h"
#include "Playback.h"
#include "Spectrogram.h"
#include "Wav.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace tessaly {
namespace {

// Widths in pixels. LayOutViewControls subtracts the last two only while the bar they belong to is
// not hidden.
constexpr int kFrequencyRulerWidth = 34;
constexpr int kRowScrollBarWidth = 12;
constexpr int kColourBarWidth = 36;
// The keys are shared by the setters, which write them, and RestoreDisplay, which reads them back.
// Changing one drops the choice saved under the old name.
const QString kAxisKey = QStringLiteral("view/axis");
const QString kColoursKey = QStringLiteral("view/colours");
const QString kWaveformKey = QStringLiteral("view/waveform");
constexpr int kTimeRulerHeight = 16;
constexpr int kScrollBarHeight = 14;
constexpr int kStatusHeight = 16;
constexpr double kWheelZoomStep = 1.25; // a wheel notch
constexpr int kCursorIntervalMs = 10;   // 100 updates a second, at most one behind

QString Seconds(double d) { return QString::number(d, 'f', 3) + QStringLiteral(" s"); }
QString Hertz(double d) { return QString::number(d, 'f', 0) + QStringLiteral(" Hz"); }

} // namespace

// m_view by itself may hold an outdated picture size or axis, so this returns a copy with both
// brought up to date. Code that changes the view starts from this copy, alters it and hands it to
// ShowView; altering the copy alone changes nothing on screen.
TPictureView TForm1::View() const {
    TPictureView view = m_view;
    if (m_pImageA)
        view.SetPictureSize(m_pImageA->GetBitmap()->Width(), m_pImageA->GetBitmap()->Height());
    view.SetAxis(m_axis, RulerRate());
    return view;
}

// Returns 0 when the text is no number or the rate is out of range. Callers take 0 to mean that no
// time or frequency can be shown, so it must not reach a conversion as a real rate.
int TForm1::RulerRate() const {
    const std::optional<int> iRate = ParseInt(SamplingEdit->text().toStdString());
    return iRate && SampleRateInRange(*iRate) ? *iRate : 0;
}

// PaintBox1, PaintBox2, SamplingEdit and Body must exist before this runs, since the strip is
// built on PaintBox1 and the callbacks are attached to them here.
void TForm1::BuildViewControls() {
    FrequencyRuler = new TFrequencyRuler(Body);
    TimeRuler = new TTimeRuler(Body);
    ViewScrollBar = new QScrollBar(Qt::Horizontal, Body);
    ViewScrollBar->setToolTip(
        QStringLiteral("Scroll through the picture (wheel); Ctrl+wheel zooms; while a sound "
                       "plays, F makes the view follow the cursor again"));
    RowScrollBar = new QScrollBar(Qt::Vertical, Body);
    RowScrollBar->setToolTip(
        QStringLiteral("Scroll through the frequencies; Ctrl+Shift+wheel (or Ctrl+Up and "
                       "Ctrl+Down) zooms in frequency, Ctrl+Home shows every row again"));
    // An empty range and a hidden bar match a view that shows all rows. ShowViewInScrollBar brings
    // the bar out once the view is zoomed in frequency.
    RowScrollBar->setRange(0, 0);
    RowScrollBar->hide();
    connect(RowScrollBar, &QScrollBar::valueChanged, this, [this](int iValue) {
        TPictureView view = View();
        if (view.RowScrollTo(iValue)) ShowView(view);
    });
    ColourBar = new TColourBar(Body);
    ColourBar->hide();
    WaveformStrip = new TWaveformStrip(Body, PaintBox1);
    // Both callbacks ask again at each call: the strip gets a pointer to the document's waveform
    // and a fresh view, not values caught when the strip was built.
    WaveformStrip->fnPeaks = [this] { return &m_document.Waveform(); };
    WaveformStrip->fnView = [this] { return View(); };
    WaveformStrip->hide();
    StatusLine = new QLabel(Body);
    StatusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A thumb dragged sends a move for every pixel the pointer goes, many more than the boxes
    // can be painted for: each was painted in turn, and the view lagged ever further behind the
    // pointer. Dragged, the view is shown once the moves waiting are all taken in.
    m_pViewTimer = new QTimer(this);
    // With a zero interval the timer fires once the events already waiting have been handled.
    // Starting it again while it runs only restarts it, so ten moves taken in together end in one
    // ShowView.
    m_pViewTimer->setSingleShot(true);
    m_pViewTimer->setInterval(0);
    connect(m_pViewTimer, &QTimer::timeout, this, [this] { ShowView(m_view); });
    // Only moves made through the bar itself arrive here, because ShowViewInScrollBar blocks the
    // bar's signals while it sets the value.
    connect(ViewScrollBar, &QScrollBar::valueChanged, this, [this](int iFirst) {
        TPictureView view = View();
        if (!view.ScrollTo(iFirst)) return;
        // An arrow or page click is a single step and is shown at once; only a dragged thumb takes
        // the delayed way.
        if (!ViewScrollBar->isSliderDown()) {
            ShowView(view);
            return;
        }
        // Stored before it is painted, so that the next move's View() starts from this place and
        // the timer shows the latest one.
        m_view = view;
        m_pViewTimer->start();
    });
    // Needs FrequencyRuler, whose context menu it sets up.
    BuildDisplayMenu();
    for (PaintBox* pBox : {PaintBox1, PaintBox2}) {
        pBox->onWheel = [this, pBox](QWheelEvent* pEvent) { WheelOver(pBox, pEvent); };
        pBox->onHover = [this, pBox](int x, int y) {
            // PaintBox reports (-1, -1) when the pointer leaves, which clears the remembered box.
            // The box and place are kept so that ShowReadoutAgain can renew the readout when the
            // view changes under a pointer that stands still.
            m_pHoverBox = x < 0 ? nullptr : pBox;
            m_hoverAt = QPoint(x, y);
            ShowReadout(pBox, x, y);
        };
    }
    connect(SamplingEdit, &QLineEdit::textChanged, this, [this] {
        // On a linear axis the rate changes only what the rulers say, so the picture need not be
        // painted again.
        if (m_axis != TFrequencyAxis::Linear) ShowView(View()); // the rows' places follow the rate
        else UpdateRulers();
    });
    m_pCursorTimer = new QTimer(this);
    m_pCursorTimer->setInterval(kCursorIntervalMs);
    // Qt's default coarse timer may drift by some per cent of the interval; the precise type keeps
    // the cursor's steps even.
    m_pCursorTimer->setTimerType(Qt::PreciseTimer);
    connect(m_pCursorTimer, &QTimer::timeout, this, &TForm1::FollowPlayback);
}

// Left of the panel: the frequency ruler, then the paint panel; below them the time ruler, the
// scroll bar and the readout line.
// The row scroll bar (while zoomed in frequency) stands between the frequency ruler and the
// boxes, the colour bar (while a colour map is shown) right of them.
void TForm1::LayOutViewControls(int iLeftWidth, int iHeight) {
    // For example, 800 by 600 pixels with the row bar and the colour bar shown: 600 - 16 - 14 - 16
    // leaves 554 in height, the boxes start at x = 34 + 12 = 46, and 800 - 46 - 36 = 718 is their
    // width. The zero limits keep a very small window from giving negative sizes.
    const int iBelowBoxes =
        std::max(0, iHeight - kTimeRulerHeight - kScrollBarHeight - kStatusHeight);
    // isHidden tells whether the bar itself was hidden. isVisible would also be false while the
    // window is not yet on screen, and the first layout would then leave no room for a bar that is
    // about to show.
    const int iLeft = kFrequencyRulerWidth + (RowScrollBar->isHidden() ? 0 : kRowScrollBarWidth);
    const int iBar = ColourBar->isHidden() ? 0 : kColourBarWidth;
    const int iBoxesWidth = std::max(0, iLeftWidth - iLeft - iBar);
    // The waveform's lanes, one a channel, above the boxes (at most a third of their height).
    const int iStrip =
        WaveformStrip->isHidden()
            ? 0
            : std::min(iBelowBoxes / 3, TWaveformStrip::kLaneHeight * (Stereo() ? 2 : 1));
    // The strip's height comes off the boxes, so the rulers beside them start at iStrip too, while
    // the time ruler and scroll bar below keep their place.
    const int iBoxesHeight = iBelowBoxes - iStrip;
    WaveformStrip->setGeometry(iLeft, 0, iBoxesWidth, iStrip);
    FrequencyRuler->setGeometry(0, iStrip, kFrequencyRulerWidth, iBoxesHeight);
    RowScrollBar->setGeometry(kFrequencyRulerWidth, iStrip, kRowScrollBarWidth, iBoxesHeight);
    PaintPanel->setGeometry(iLeft, iStrip, iBoxesWidth, iBoxesHeight);
    ColourBar->setGeometry(iLeft + iBoxesWidth, iStrip, iBar, iBoxesHeight);
    TimeRuler->setGeometry(iLeft, iBelowBoxes, iBoxesWidth, kTimeRulerHeight);
    ViewScrollBar->setGeometry(iLeft, iBelowBoxes + kTimeRulerHeight, iBoxesWidth,
                               kScrollBarHeight);
    LayOutTimeControls(iLeftWidth, iHeight);
}

void TForm1::ShowWholePicture() {
    TPictureView view = View();
    view.ShowWhole();
    ShowView(view);
}

// Any view shown but by the following itself is the user's: during playback the view stops
// following the cursor.
void TForm1::ShowView(const TPictureView& view) {
    if (m_bPlaying && !m_bFollowStep) m_bFollowing = false;
    // Stored first, because the scroll bars and the rulers read it back through View().
    m_view = view;
    if (BothImages()) {
        // Both images get the view even when only the first is painted, so the second is already
        // at the right place when it is next shown.
        m_pImageA->SetView(view);
        m_pImageB->SetView(view);
        m_pImageA->Paint();
        if (Stereo()) m_pImageB->Paint();
    }
    // Comes before the rulers: it may show or hide the row bar and call FormResize, and
    // UpdateRulers copies the boxes' widths, heights and positions as they then are.
    ShowViewInScrollBar();
    UpdateRulers();
    ShowReadoutAgain();
    WaveformStrip->update();
}

// The pointer has not moved, but a scroll or zoom has put another column or row under it.
void TForm1::ShowReadoutAgain() {
    if (m_pHoverBox && m_pHoverBox->isVisible())
        ShowReadout(m_pHoverBox, m_hoverAt.x(), m_hoverAt.y());
}

void TForm1::ZoomBy(double dFactor, double dAnchorX) {
    // A negative anchor asks for the middle of the box, for callers that have no pointer position:
    // a box 800 wide is zoomed around x = 400.
    if (dAnchorX < 0) dAnchorX = PaintBox1->Width() / 2.0;
    TPictureView view = View();
    if (view.Zoom(dFactor, dAnchorX, PaintBox1->Width())) ShowView(view);
}

void TForm1::ShowViewInScrollBar() {
    const TPictureView view = View();
    // Without the blocker, setRange and setValue could send valueChanged, whose handler calls
    // ShowView, which comes back here; during playback that would also end the following.
    const QSignalBlocker block(ViewScrollBar);
    // The value is the first column shown. With 1000 columns of which 200 are in view, the range
    // is 0 to 800, a page is 200 and a single step 10. The range is set before the value because
    // Qt clamps the value to the range in force.
    ViewScrollBar->setRange(0, std::max(0, view.PictureWidth() - view.Columns()));
    ViewScrollBar->setPageStep(std::max(1, view.Columns()));
    ViewScrollBar->setSingleStep(std::max(1, view.Columns() / 20));
    ViewScrollBar->setValue(view.First());
    ViewScrollBar->setEnabled(!view.IsWhole());
    const QSignalBlocker blockRows(RowScrollBar);
    RowScrollBar->setRange(0, std::max(0, view.RowScrollMax()));
    RowScrollBar->setPageStep(view.RowScrollPage());
    RowScrollBar->setSingleStep(std::max(1, view.RowScrollPage() / 20));
    RowScrollBar->setValue(view.RowScrollValue());
    // The bar should be hidden exactly when all rows show. When that already holds, the method
    // ends here, so ordinary scrolling does not lay the window out again.
    if (RowScrollBar->isHidden() == view.AllRows()) return;
    RowScrollBar->setVisible(!view.AllRows());
    FormResize();
}

// Works as ZoomBy does, on rows and box height instead of columns and width.
void TForm1::ZoomRowsBy(double dFactor, double dAnchorY) {
    if (dAnchorY < 0) dAnchorY = PaintBox1->Height() / 2.0;
    TPictureView view = View();
    if (view.ZoomRows(dFactor, dAnchorY, PaintBox1->Height())) ShowView(view);
}

void TForm1::ShowAllRows() {
    TPictureView view = View();
    // Leaving early avoids a needless repaint, and keeps a view that follows the cursor following,
    // since ShowView would end that.
    if (view.AllRows()) return;
    view.ShowAllRows();
    ShowView(view);
}

void TForm1::SetAxis(TFrequencyAxis axis) {
    // Set before ShowView(View()) below, as View() copies the axis from this member.
    m_axis = axis;
    QSettings().setValue(kAxisKey, QString::fromStdString(AxisName(axis)));
    // The setter may be called from the menu or from RestoreDisplay, so it sets the check mark
    // itself. setChecked does not emit triggered, so this does not call the setter again.
    for (QAction* pAction : DisplayMenu->actions())
        if (pAction->data().toString() == QString::fromStdString("axis:" + AxisName(axis)))
            pAction->setChecked(true);
    ShowView(View());
}

void TForm1::SetWaveformShown(bool bShown) {
    m_bWaveform = bShown;
    QSettings().setValue(kWaveformKey, bShown);
    for (QAction* pAction : DisplayMenu->actions())
        if (pAction->data().toString() == QStringLiteral("waveform")) pAction->setChecked(bShown);
    // Visibility has to change before FormResize, because the layout reads isHidden to decide
    // whether the strip gets any height.
    WaveformStrip->setVisible(bShown);
    FormResize(); // the strip takes its height from the boxes, or gives it back
}

void TForm1::SetColourMap(TColourMap map) {
    m_colours = map;
    QSettings().setValue(kColoursKey, QString::fromStdString(ColourMapName(map)));
    for (QAction* pAction : DisplayMenu->actions())
        if (pAction->data().toString() == QString::fromStdString("colours:" + ColourMapName(map)))
            pAction->setChecked(true);
    ColourBar->map = map;
    // Grey needs no bar beside the picture. Set before FormResize for the layout's isHidden test.
    ColourBar->setVisible(map != TColourMap::Grey);
    if (BothImages()) {
        m_pImageA->SetColourMap(map);
        m_pImageB->SetColourMap(map);
    }
    FormResize(); // the colour bar takes its strip, or gives it back
    // Painted after the layout, so that the images are drawn at the width the boxes have now, with
    // or without the colour bar.
    if (BothImages()) {
        m_pImageA->Paint();
        if (Stereo()) m_pImageB->Paint();
    }
    UpdateRulers();
}

// The axes (Ctrl+1, Ctrl+2, Ctrl+3) and the colour maps (Ctrl+M steps through them), on the
// frequency ruler's context menu.
void TForm1::BuildDisplayMenu() {
    DisplayMenu = new QMenu(QStringLiteral("&Display"), this); // also in the View menu
    // An action group is exclusive by default: checking one axis unchecks the others. The colour
    // maps have a group of their own, so the two choices do not disturb each other.
    auto* pAxes = new QActionGroup(this);
    const std::pair<TFrequencyAxis, Qt::Key> axes[] = {{TFrequencyAxis::Linear, Qt::Key_1},
                                                       {TFrequencyAxis::Log, Qt::Key_2},
                                                       {TFrequencyAxis::Mel, Qt::Key_3}};
    for (const auto& [axis, key] : axes) {
        const QString sName = QString::fromStdString(AxisName(axis));
        QAction* pAction = DisplayMenu->addAction(sName + QStringLiteral(" frequency axis"));
        // The setters find their entry again by this text. The prefix keeps axes, colour maps and
        // the waveform apart in the one list of actions, so it must match the one used in SetAxis.
        pAction->setData(QStringLiteral("axis:") + sName);
        pAction->setCheckable(true);
        pAction->setChecked(axis == m_axis);
        pAction->setShortcut(QKeySequence(Qt::CTRL | key));
        pAction->setShortcutContext(Qt::WindowShortcut);
        pAxes->addAction(pAction);
        // Added to the form as well as to the menu, so that the shortcut belongs to the window and
        // works while the menu is closed.
        addAction(pAction);
        // The axis is copied into the lambda, because the loop's name refers to an element of a
        // local array that is gone when the action is triggered.
        connect(pAction, &QAction::triggered, this, [this, a = axis] { SetAxis(a); });
    }
    DisplayMenu->addSeparator();
    auto* pMaps = new QActionGroup(this);
    for (TColourMap map : ColourMaps()) {
        const QString sName = QString::fromStdString(ColourMapName(map));
        QAction* pAction = DisplayMenu->addAction(sName + QStringLiteral(" colours"));
        pAction->setData(QStringLiteral("colours:") + sName);
        pAction->setCheckable(true);
        pAction->setChecked(map == m_colours);
        pMaps->addAction(pAction);
        connect(pAction, &QAction::triggered, this, [this, m = map] { SetColourMap(m); });
    }
    DisplayMenu->addSeparator();
    QAction* pWaveform = DisplayMenu->addAction(QStringLiteral("Waveform"));
    pWaveform->setData(QStringLiteral("waveform"));
    pWaveform->setCheckable(true);
    pWaveform->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    pWaveform->setShortcutContext(Qt::WindowShortcut);
    addAction(pWaveform);
    connect(pWaveform, &QAction::triggered, this, [this](bool bOn) { SetWaveformShown(bOn); });
    // This policy makes Qt emit customContextMenuRequested. The position comes in the ruler's own
    // coordinates and is mapped to the screen before the menu opens.
    FrequencyRuler->setContextMenuPolicy(Qt::CustomContextMenu);
    FrequencyRuler->setToolTip(
        QStringLiteral("Frequency. Right-click: Linear, Log or Mel axis (Ctrl+1, Ctrl+2, "
                       "Ctrl+3), the colour maps (Ctrl+M steps through them) and the waveform "
                       "(Ctrl+Shift+W); Ctrl+Shift+wheel, Ctrl+Up and Ctrl+Down zoom in "
                       "frequency, Ctrl+Home shows every row"));
    connect(FrequencyRuler, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { DisplayMenu->popup(FrequencyRuler->mapToGlobal(at)); });
}

void TForm1::ShowNextColourMap() {
    // The list must not be empty, as its first entry is taken when the current map is the last
    // one.
    const std::vector<TColourMap>& maps = ColourMaps();
    const auto it = std::find(maps.begin(), maps.end(), m_colours);
    SetColourMap(it + 1 == maps.end() || it == maps.end() ? maps.front() : *(it + 1));
}

// The last run's axis and colour map, where they are not the defaults.
void TForm1::RestoreDisplay() {
    const QSettings settings;
    const TFrequencyAxis axis = AxisNamed(settings.value(kAxisKey).toString().toStdString());
    const TColourMap map = ColourMapNamed(settings.value(kColoursKey).toString().toStdString());
    // The setters store, lay out and repaint, so they are called only for a choice that differs
    // from the current one. They use DisplayMenu and ColourBar, hence BuildViewControls has to
    // come first.
    if (map != m_colours) SetColourMap(map);
    if (axis != m_axis) SetAxis(axis);
    if (settings.value(kWaveformKey, false).toBool()) SetWaveformShown(true);
}

// The wheel scrolls by a tenth of the view a notch (Shift+wheel and sideways wheels too);
// Ctrl+wheel zooms around the pointer.
void TForm1::WheelOver(PaintBox* pBox, QWheelEvent* pEvent) {
    const QPoint delta = pEvent->angleDelta();
    // Qt gives 120 units for a usual wheel notch, and fine devices send less: 30 is a quarter
    // notch. The sideways part counts only where there is no vertical one.
    const double dNotches = (delta.y() != 0 ? delta.y() : delta.x()) / 120.0;
    pEvent->accept();
    if (dNotches == 0) return;
    // Tested before Ctrl alone, which would otherwise take Ctrl+Shift as well and zoom in time.
    if ((pEvent->modifiers() & Qt::ControlModifier) && (pEvent->modifiers() & Qt::ShiftModifier)) {
        ZoomRowsBy(std::pow(kWheelZoomStep, dNotches), pEvent->position().y());
        return;
    }
    if (pEvent->modifiers() & Qt::ControlModifier) {
        // The power makes notches add up and cancel out: two notches forward zoom by 1.5625, one
        // back by 0.8, the exact inverse of one forward.
        ZoomBy(std::pow(kWheelZoomStep, dNotches), pEvent->position().x());
        return;
    }
    TPictureView view = View();
    // With 200 columns in view the step is 20: one notch away from the user scrolls by -20,
    // towards the start, and a quarter notch by -5. The lower limit of 1 keeps a very narrow view
    // scrollable.
    const int iStep = std::max(1, view.Columns() / 10);
    if (view.ScrollBy(static_cast<int>(std::lround(-dNotches * iStep)))) ShowView(view);
    ShowReadout(pBox, static_cast<int>(pEvent->position().x()),
                static_cast<int>(pEvent->position().y()));
}

void TForm1::UpdateRulers() {
    // The functions given to the rulers run later, when a ruler paints. This one has to be asked
    // first, since rows reads the first image without checking that there is one.
    const auto known = [this] {
        return BothImages() && !m_pImageA->GetBitmap()->IsEmpty() && RulerRate() > 0;
    };
    const auto rows = [this] { return m_pImageA->GetBitmap()->Height(); };
    TimeRuler->scale.fnKnown = known;
    TimeRuler->scale.iFrom = 0;
    // The functions below call View() at each use and so follow a scroll, but this length is a
    // copy: UpdateRulers must run again after the boxes change size.
    TimeRuler->scale.iLength = PaintBox1->Width();
    TimeRuler->scale.fnValueAt = [this, rows](double x) {
        return SecondsAtPlace(View().ColumnAt(x, PaintBox1->Width()), rows(), RulerRate());
    };
    // The inverse of fnValueAt: seconds to a picture column to a pixel. Both ways must stay in
    // step, or ticks land beside the times they name.
    TimeRuler->scale.fnPixelOf = [this, rows](double t) {
        return View().XOf(PlaceAtSeconds(t, rows(), RulerRate()), PaintBox1->Width());
    };
    FrequencyRuler->scales.clear();
    for (PaintBox* pBox : {PaintBox1, PaintBox2}) {
        // With the second box hidden there is one scale; with both shown each box has its own,
        // starting at that box's y.
        if (pBox->isHidden()) continue;
        RulerScale s;
        s.fnKnown = known;
        s.axis = View().Axis();
        s.iFrom = pBox->y();
        s.iLength = pBox->Height();
        // Row r stands for box y from r * H / N on; its bin's frequency at its middle.
        s.fnValueAt = [this, rows, pBox](double y) {
            return HertzAtRow(View().RowAt(y, pBox->Height()) - 0.5, rows(), RulerRate());
        };
        // The inverse of the above, with the half row added back: the frequency of row 10 lands at
        // place 10.5, the middle of that row's band.
        s.fnPixelOf = [this, rows, pBox](double f) {
            return View().YOf(RowAtHertz(f, rows(), RulerRate()) + 0.5, pBox->Height());
        };
        FrequencyRuler->scales.push_back(s);
    }
    TimeRuler->update();
    FrequencyRuler->update();
    ColourBar->bLog = LogCheck->isChecked();
    // A range that cannot be read becomes 0, for which a logarithmic colour bar draws no ticks.
    ColourBar->dRangeDb = ParseDouble(RangeEdit->text().toStdString()).value_or(0.0);
    ColourBar->update();
    ShowTimeMarks();
}

// Time, frequency and level of the picture pixel under the pointer.
void TForm1::ShowReadout(PaintBox* pBox, int x, int y) {
    if (!BothImages()) return;
    const Bitmap& picture = *ImageOf(pBox)->GetBitmap();
    const int iRate = RulerRate();
    // A negative x means the pointer has left the box; the line is cleared so that no old readout
    // stays.
    if (x < 0 || picture.IsEmpty()) {
        StatusLine->clear();
        return;
    }
    const int N = picture.Height();
    const TPictureView view = View();
    const int iColumn = view.ColumnUnder(x, pBox->Width());
    const int iRow = view.RowUnder(y, pBox->Height());
    // The box can be wider or taller than the picture shown in it, and then the pointer may be at
    // no pixel.
    if (!picture.Contains(iColumn, iRow)) {
        StatusLine->clear();
        return;
    }
    const Color c = picture.Pixel(iColumn, iRow);
    const int iGrey =
        static_cast<int>(std::lround(256 * ColorToGrey(RedOf(c), GreenOf(c), BlueOf(c))));
    // Stays empty when the logarithmic scale is on and its range cannot be read.
    QString sLevel;
    const std::optional<double> dRange = ParseDouble(RangeEdit->text().toStdString());
    if (!LogCheck->isChecked()) sLevel = QStringLiteral("x %1").arg(RatioOfGrey(iGrey), 0, 'f', 3);
    else if (dRange)
        sLevel = QStringLiteral("%1 dB").arg(DecibelsOfGrey(iGrey, *dRange), 0, 'f', 1);
    QStringList parts;
    // Without a usable rate the line still gives column, row and level.
    if (iRate > 0)
        parts << Seconds(SecondsOfColumn(iColumn, N, iRate)) << Hertz(HertzAtRow(iRow, N, iRate));
    parts << QStringLiteral("column %1, row %2").arg(iColumn).arg(iRow) << sLevel;
    if (m_pSelect && !m_pSelect->Summary().isEmpty()) parts << m_pSelect->Summary();
    StatusLine->setText(parts.join(QStringLiteral("   ")));
}

// While a node is dragged: where it stands in the picture.
void TForm1::ShowDraggedNode(PaintBox* pBox) {
    TGridedImage* pImage = ImageOf(pBox);
    int i = 0, j = 0;
    // DraggedNode fills i and j and returns false when no node is held, so the line is left as it
    // was.
    if (!pImage->DraggedNode(i, j) || pImage->GetBitmap()->IsEmpty()) return;
    const int N = pImage->GetBitmap()->Height();
    // A node may stand between pixels, so the place is fractional and the time is taken with
    // SecondsAtPlace, not by whole column as in ShowReadout. Hover moves are sent only with no
    // button held, so they do not overwrite this text during a drag.
    const QPointF place = pImage->PicturePlaceOf(i, j);
    const double dColumn = place.x(), dRow = place.y();
    QString sText = QStringLiteral("node %1, %2 at column %3, row %4")
                        .arg(i)
                        .arg(j)
                        .arg(dColumn, 0, 'f', 1)
                        .arg(dRow, 0, 'f', 1);
    if (const int iRate = RulerRate())
        sText += QStringLiteral("   ") + Seconds(SecondsAtPlace(dColumn, N, iRate)) +
                 QStringLiteral("   ") + Hertz(HertzAtRow(dRow, N, iRate));
    StatusLine->setText(sText);
}

void TForm1::StartCursor() {
    // HeardFrame and FollowPlayback convert with these copies, so they must be set before the
    // first call below. That direct call places the line at once instead of one timer interval
    // later.
    m_iPlayingRate = m_document.SoundRate();
    m_iPlayingBlock = m_document.SoundBlock();
    m_pCursorTimer->start();
    FollowPlayback();
}

void TForm1::StopCursor() {
    // Stopped first, so that no later tick puts the line back. A column or x of -1 means no line.
    m_pCursorTimer->stop();
    m_dCursorColumn = -1.0;
    PaintBox1->SetCursorX(-1.0);
    PaintBox2->SetCursorX(-1.0);
    WaveformStrip->update();
}

// The line stands at the column being heard. Zoomed in, the view turns a page when the line
// leaves it, while it follows: a view the user chose during playback stays until the line comes
// into it again (or F is pressed).
void TForm1::FollowPlayback() {
    const double dFrame = HeardFrame();
    // HeardFrame is negative when there is no position to show. It counts from the start of the
    // whole sound: half a second into a stretch that begins at frame 44100, at 44100 a second, is
    // frame 66150.
    if (dFrame < 0 || !BothImages() || m_pImageA->GetBitmap()->IsEmpty()) {
        m_dCursorColumn = -1.0;
        PaintBox1->SetCursorX(-1.0);
        PaintBox2->SetCursorX(-1.0);
        return;
    }
    m_dCursorColumn = PlaceAtFrame(dFrame, m_iPlayingBlock);
    TPictureView view = View();
    // The end is exclusive: with first column 100 and 50 columns, 149.9 is in view and 150 is not.
    const auto inView = [&] {
        return view.IsWhole() ||
               (m_dCursorColumn >= view.First() && m_dCursorColumn < view.First() + view.Columns());
    };
    if (inView()) {
        // This is also where following resumes after the user chose another view, as soon as the
        // line runs into it.
        m_bFollowing = true;
    } else if (m_bFollowing && view.ScrollTo(static_cast<int>(m_dCursorColumn))) {
        // The new page starts at the column being heard. The flag tells ShowView that this is not
        // the user's doing; without it the first page turned would end the following. It is
        // cleared right after, so that the next view the user picks counts as such.
        m_bFollowStep = true;
        ShowView(view);
        m_bFollowStep = false;
    }
    // The local view already includes a page just turned, so the line is placed on what is now
    // shown.
    const double dX = view.XOf(m_dCursorColumn, PaintBox1->Width());
    const bool bShown = dX >= 0 && dX < PaintBox1->Width();
    // A line outside the box is switched off with -1, and the second box gets one only in stereo.
    PaintBox1->SetCursorX(bShown ? dX : -1.0);
    PaintBox2->SetCursorX(bShown && Stereo() ? dX : -1.0);
    WaveformStrip->update();
}

} // namespace tessaly

/*
 * Asks how much effort was just spent, on a scale of five clickable TBlock squares plus an
 * optional one-line note. Each TBlock paints itself from two flags, selected and hover, and
 * reports clicks and pointer entry and exit as signals. The dialog connects those signals, keeps
 * the chosen level in FChosen and repaints all five blocks through ShowLevel: hovering previews a
 * level, and leaving restores the chosen one. Execute builds the dialog on the stack, runs it
 * modally, and fills its outputs only when "Note it" closed it.
 */
#include "ProgressForm.h"

#include "Dialogs.h"
#include "ScreenFit.h"
#include "Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <utility>

namespace Vorla {

// Level is fixed for the block's life; the tooltip and accessible name both come from LevelName,
// so a level outside 1 to 5 gets empty text.
TBlock::TBlock(QWidget* parent, int level) : QWidget(parent), Level(level) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(TfrmProgress::LevelName(level));
    setAccessibleName(TfrmProgress::LevelName(level));
}

// Repaints only on a real change, so ShowLevel can set all five blocks on every hover without
// repainting the ones that stay the same.
void TBlock::SetSelected(bool v) {
    if (v == FSelected) return;
    FSelected = v;
    update();
}

void TBlock::SetHover(bool v) {
    if (v == FHover) return;
    FHover = v;
    update();
}

void TBlock::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    emit HoverEnter(this);
}

void TBlock::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    emit HoverLeave(this);
}

// Qt turns the second press of a double-click into this event (whose default passes
// it on as a press); the release that ends it must not count as a second click.
void TBlock::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) FInDoubleClick = true;
    event->accept();
}

void TBlock::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    // std::exchange clears the flag and returns its old value, so exactly one release after a
    // double-click is swallowed and the next one counts again.
    if (std::exchange(FInDoubleClick, false)) return;
    // A press that is dragged off the block before release emits nothing, which lets a press be
    // cancelled.
    if (rect().contains(event->position().toPoint())) emit Clicked(this);
}

void TBlock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Selected takes precedence over hover; ShowLevel never sets both on one block, since a
    // preview clears every selection.
    const TColor fill = FSelected ? clAccent
                        : FHover  ? Blend(clAccent, clPaper, 0.55)
                                  : Blend(clMuted, clPaper, 0.82);
    p.setBrush(ToQColor(fill));
    p.setPen(QPen(ToQColor(Blend(fill, clInk, 0.12)), 1));
    // The half-pixel inset keeps the 1-pixel antialiased outline inside the widget instead of
    // clipping it at the edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

// Level 0, meaning nothing chosen, and any other value outside 1 to 5 give an empty name.
QString TfrmProgress::LevelName(int Level) {
    switch (Level) {
    case 1:
        return "a little";
    case 2:
        return "a bit";
    case 3:
        return "a fair chunk";
    case 4:
        return "a lot";
    case 5:
        return "a big push";
    default:
        return "";
    }
}

TfrmProgress::TfrmProgress(QWidget* AOwner, const QString& Title) : QDialog(AOwner) {
    BuildLayout(Title);
}

void TfrmProgress::BuildLayout(const QString& Title) {
    setWindowTitle("Add effort");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    StyleWindow(this);
    resize(430, 250);

    QLabel* lblTitle = PlainLabel(this, Title);
    lblTitle->setGeometry(24, 18, 380, 24);
    SetHeadingFont(lblTitle, 13);

    lblQuestion = PlainLabel(this, "How much effort was that?");
    lblQuestion->setGeometry(24, 48, 380, 18);
    SetBodyFont(lblQuestion, 9, false);
    SetTextColor(lblQuestion, clMuted);

    for (int level = 1; level <= 5; ++level) {
        auto* b = new TBlock(this, level);
        // Blocks are 26 pixels wide on a 32-pixel step, leaving 6-pixel gaps: level 1 sits at x
        // 24, level 5 at x 152.
        b->setGeometry(24 + 32 * (level - 1), 74, 26, 26);
        connect(b, &TBlock::Clicked, this, &TfrmProgress::BlockClick);
        connect(b, &TBlock::HoverEnter, this, &TfrmProgress::BlockHoverEnter);
        connect(b, &TBlock::HoverLeave, this, &TfrmProgress::BlockHoverLeave);
        // Index level - 1 matches Block(Level), so only levels 1 to 5 are valid there.
        FBlocks[static_cast<size_t>(level - 1)] = b;
    }

    edtNote = new QLineEdit(this);
    edtNote->setGeometry(24, 118, 380, 26);
    edtNote->setPlaceholderText("what the effort went on (optional)");
    edtNote->setMaxLength(500);

    auto* btnNoteIt = new QPushButton("Note it", this);
    btnNoteIt->setGeometry(24, 164, 120, 30);
    btnNoteIt->setDefault(true);
    connect(btnNoteIt, &QPushButton::clicked, this, &QDialog::accept);
    auto* btnCancel = new QPushButton("Cancel", this);
    btnCancel->setGeometry(156, 164, 100, 30);
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject); // Esc does the same

    setFixedSize(430, 210);
    FitToScreen(this, size(), parentWidget());
    EnterPressesFocusedButton(this); // Enter on a focused "Cancel" cancels
    edtNote->setFocus();
}

// With Preview, Level 3 lights blocks 1 to 3 as hover and clears every selection. Without it, the
// hover flags clear, blocks 1 to FChosen are selected, and Level itself is not read.
void TfrmProgress::ShowLevel(int Level, bool Preview) {
    for (int i = 1; i <= 5; ++i) {
        Block(i)->SetSelected(!Preview && i <= FChosen);
        Block(i)->SetHover(Preview && i <= Level);
    }
}

void TfrmProgress::BlockClick(TBlock* block) {
    // Clicking the chosen block again clears the choice: with FChosen 3, a click on 3 gives 0 and
    // a click on 4 gives 4.
    FChosen = block->Level == FChosen ? 0 : block->Level;
    ShowLevel(FChosen, false);
    lblQuestion->setText(FChosen == 0
                             ? QString("How much effort was that?")
                             : "How much did you get done just now?  ·  " + LevelName(FChosen));
}

void TfrmProgress::BlockHoverEnter(TBlock* block) {
    ShowLevel(block->Level, true);
}

void TfrmProgress::BlockHoverLeave(TBlock*) {
    ShowLevel(FChosen, false);
}

bool TfrmProgress::Execute(QWidget* AOwner, const std::string& Title, std::string& Note,
                           int& Blocks) {
    // Outputs are reset first, so a cancelled or closed dialog leaves Note empty and Blocks at 0.
    Note.clear();
    Blocks = 0;
    TfrmProgress dialog(AOwner, QString::fromStdString(Title));
    if (dialog.exec() != QDialog::Accepted) return false;
    Note = TrimText(dialog.edtNote->text()).toStdString();
    // Blocks can be 0 on acceptance when no block was chosen.
    Blocks = dialog.FChosen;
    return true;
}

} // namespace Vorla

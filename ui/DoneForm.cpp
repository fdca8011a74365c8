/*
 * A modal window that lists finished items fetched from the service and lets the user add or edit
 * a note on one or put one back on the open list. Execute builds the form, loads the items once,
 * runs it modally and then hands back the ids that were put back. Every action reloads the whole
 * list through LoadItems, so the rows show the service's state after the change, and any failure
 * lands in lblError instead of closing the window. SelectedItem turns the current row into an item
 * by index, which works because FillList adds exactly one row per item in order.
 */
#include "DoneForm.h"

#include "Dialogs.h"
#include "Lifetime.h"
#include "ScreenFit.h"
#include "Theme.h"

namespace Vorla {

namespace {
// The most items asked for in one load; the count label shows the total the call reports, not the
// number of rows.
constexpr int32_t kLimit = 100;
}

TfrmDone::TfrmDone(QWidget* AOwner, const TVorlaApi& Api, const std::string& Token)
    : QDialog(AOwner), FApi(Api), FToken(Token) {
    BuildLayout();
}

void TfrmDone::BuildLayout() {
    setWindowTitle("Crossed off");
    // The list takes what height there is; below this it would show too few lines.
    setMinimumSize(520, 360);
    StyleWindow(this);

    lblHeading = new QLabel("Crossed off", this);
    lblHeading->setGeometry(16, 14, 300, 28);
    SetHeadingFont(lblHeading, 16);
    lblCount = PlainLabel(this);
    lblCount->setGeometry(16, 44, 300, 16);
    SetBodyFont(lblCount, 8, false);
    SetTextColor(lblCount, clMuted);
    lstItems = new QListWidget(this);
    lstItems->setGeometry(16, 70, 486, 356);
    lstItems->setSelectionMode(QAbstractItemView::SingleSelection);
    btnNote = new QPushButton("Add or edit a note", this);
    btnNote->setGeometry(16, 438, 150, 28);
    btnNote->setAutoDefault(false);
    connect(btnNote, &QPushButton::clicked, this, &TfrmDone::NoteClick);
    btnReopen = new QPushButton("Put back on the list", this);
    btnReopen->setGeometry(174, 438, 160, 28);
    btnReopen->setAutoDefault(false);
    connect(btnReopen, &QPushButton::clicked, this, &TfrmDone::ReopenClick);
    btnClose = new QPushButton("Close", this);
    btnClose->setGeometry(402, 438, 100, 28);
    btnClose->setAutoDefault(false);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    lblError = PlainLabel(this);
    lblError->setGeometry(16, 474, 486, 16);
    SetBodyFont(lblError, 8, false);
    SetTextColor(lblError, clDanger);
    lblError->hide();
    EscapeDoesNotClose(this);        // no cancel button
    EnterPressesFocusedButton(this); // no default button: Enter only on a focused one
    FitToScreen(this, QSize(520, 520), parentWidget());
    Relayout();
}

// The heading stays at the top and the buttons under the list; the list fills the rest.
void TfrmDone::Relayout() {
    // Worked example: at H = 520 the list is 356 tall, the buttons sit at 438 and the error line
    // at 474, which are the positions BuildLayout gives; at the 360 minimum the list shrinks to
    // 196.
    const int H = height();
    lstItems->setGeometry(16, 70, 486, H - 164);
    btnNote->setGeometry(16, H - 82, 150, 28);
    btnReopen->setGeometry(174, H - 82, 160, 28);
    btnClose->setGeometry(402, H - 82, 100, 28);
    lblError->setGeometry(16, H - 46, 486, 16);
}

void TfrmDone::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Relayout();
}

void TfrmDone::ShowError(const std::exception& e) {
    lblError->setText(QString::fromUtf8(e.what()));
    lblError->show();
}

void TfrmDone::LoadItems() {
    if (Quitting()) return; // no request once the run is ending
    try {
        // The hourglass lasts only for the request and refill, and its destructor restores the
        // cursor on the throwing path as well.
        THourglass hourglass;
        int32_t total = 0;
        TTodoItems items = FApi.GetDoneTasks(FToken, total, kLimit);
        // Members change only after the call returns, so a failed load leaves the previous rows
        // and count on screen.
        FTotal = total;
        FItems = std::move(items);
        FillList();
        // A successful load removes an earlier error line.
        lblError->hide();
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfrmDone::FillList() {
    lblCount->setText(QString("%1 finished").arg(FTotal));
    // Updates stay off while the rows are cleared and added, so the list repaints once.
    lstItems->setUpdatesEnabled(false);
    lstItems->clear();
    for (const TTodoItem& item : FItems) {
        QString line = "#" + QString::number(item.Ref) + "  " + Q(item.Title);
        if (!item.Notes.empty()) line += "     — " + Q(item.Notes);
        lstItems->addItem(line);
    }
    lstItems->setUpdatesEnabled(true);
    // After a refill no row is current or selected, so the buttons do nothing until the user picks
    // a row again.
    lstItems->setCurrentRow(-1);
    lstItems->clearSelection();
}

bool TfrmDone::SelectedItem(TTodoItem& Item) const {
    const int row = lstItems->currentRow();
    // Both a selection and a row inside FItems are required; on failure Item is reset, so callers
    // never act on a stale value.
    if (lstItems->selectedItems().isEmpty() || row < 0 || row >= static_cast<int>(FItems.size())) {
        Item = TTodoItem{};
        Item.Status.clear(); // all fields empty
        return false;
    }
    Item = FItems[static_cast<size_t>(row)];
    return true;
}

void TfrmDone::NoteClick() {
    TTodoItem item; // a copy: the list may be refilled while the question is open
    if (!SelectedItem(item) || Quitting()) return;
    QString note;
    // Cancelling sends nothing; the item's title is the prompt and its current note the starting
    // text.
    if (!AskText(this, "Note", Q(item.Title), Q(item.Notes), note)) return;
    if (Quitting()) return; // "Quit" while the question was open
    try {
        // Only the note argument carries a value; on success the list reloads to show the new
        // note.
        FApi.UpdateTask(FToken, item.Id, "", S(note), "", false);
        LoadItems();
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfrmDone::ReopenClick() {
    TTodoItem item;
    if (!SelectedItem(item) || Quitting()) return;
    try {
        FApi.ReopenTask(FToken, item.Id);
        // The id is recorded only after ReopenTask returned without throwing, so a failed attempt
        // leaves FPutBack unchanged.
        FPutBack.push_back(item.Id);
        LoadItems();
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

std::vector<int32_t> TfrmDone::Execute(QWidget* AOwner, const TVorlaApi& Api,
                                       const std::string& Token) {
    if (Quitting()) return {};
    TfrmDone form(AOwner, Api, Token);
    // Loading before exec means the rows, or the error line, are there when the window first
    // appears.
    form.LoadItems();
    form.exec();
    // The ids are copied out before the form is destroyed at the end of this scope.
    return form.FPutBack;
}

} // namespace Vorla

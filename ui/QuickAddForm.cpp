#include "QuickAddForm.h"

#include "Dialogs.h"
#include "Lifetime.h"
#include "MainForm.h"
#include "Theme.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>

namespace Vorla {

namespace {

QPointer<TfrmQuickAdd> GCurrent;

constexpr int kWidth = 460;
constexpr int kHeight = 104;
constexpr int kOutcomeMs = 1200; // how long "Added." stays before the box goes

void BringForward(QWidget* w) {
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace

void TfrmQuickAdd::Open(TfrmMain& Main, TAccountStore& Store) {
    if (Quitting()) return;
    // A question that is open is answered first; no request starts inside it.
    if (QWidget* modal = QApplication::activeModalWidget()) return BringForward(modal);
    if (!Store.HasActiveToken()) return Main.ShowList(); // which offers the sign-in
    // A box that has done its work and is closing is not brought back: a new one opens.
    if (GCurrent != nullptr && GCurrent->isVisible() && !GCurrent->FAdded) {
        BringForward(GCurrent);
        GCurrent->edtAdd->setFocus();
        return;
    }
    GCurrent = new TfrmQuickAdd(Main, Store);
    BringForward(GCurrent);
    GCurrent->edtAdd->setFocus();
}

TfrmQuickAdd* TfrmQuickAdd::Current() {
    return GCurrent;
}

TfrmQuickAdd::TfrmQuickAdd(TfrmMain& Main, TAccountStore& Store) : FMain(&Main), FStore(Store) {
    setAttribute(Qt::WA_DeleteOnClose); // deleted later, never inside its own handler
    BuildLayout();
    ShowList(Store.ActiveAccount());
    PlaceOnPointerScreen();
}

void TfrmQuickAdd::ShowList(const TStoredAccount& Account) {
    FAccount = {Account.UserId, Account.Token};
    FListName = Q(AccountDisplayName(Account));
    Relayout();
}

void TfrmQuickAdd::BuildLayout() {
    setWindowTitle("VorlaTodo quick add"); // for window lists; the box shows no title
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    StyleWindow(this);
    resize(kWidth, kHeight);

    lblList = PlainLabel(this);
    SetHeadingFont(lblList, 11);

    edtAdd = new QLineEdit(this);
    edtAdd->setPlaceholderText("call the dentist tomorrow 9am");
    edtAdd->setFrame(false);
    SetBodyFont(edtAdd, 10, false);
    SetBackground(edtAdd, clCard);
    connect(edtAdd, &QLineEdit::returnPressed, this, &TfrmQuickAdd::AddItem);

    lblOutcome = PlainLabel(this);
    SetBodyFont(lblOutcome, 8, false);
    lblOutcome->hide();

    Relayout();

    tmrClose = new QTimer(this);
    tmrClose->setSingleShot(true);
    connect(tmrClose, &QTimer::timeout, this, &QWidget::close);
}

// The box keeps its design width where the screen has room, and narrows with it.
void TfrmQuickAdd::Relayout() {
    const int W = width();
    lblList->setGeometry(16, 12, W - 32, 22);
    // A long list name is shortened rather than cut mid-letter.
    lblList->setText(lblList->fontMetrics().elidedText(FListName, Qt::ElideRight, W - 32));
    edtAdd->setGeometry(16, 40, W - 32, 30);
    lblOutcome->setGeometry(16, 78, W - 32, 16);
}

void TfrmQuickAdd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

// Centred on the screen that holds the pointer: where the person is working.
void TfrmQuickAdd::PlaceOnPointerScreen() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    resize(std::min(kWidth, area.width()), kHeight);
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), area));
}

void TfrmQuickAdd::AddItem() {
    if (FAdded) return;
    const QString text = TrimText(edtAdd->text());
    if (text.isEmpty()) return;
    if (FMain.isNull() || Quitting()) return static_cast<void>(close());
    if (!FStore.HasActiveToken()) {
        close(); // signed out meanwhile: the sign-in comes first
        return FMain->ShowList();
    }
    if (ActiveAccountKey(FStore) != FAccount) {
        // Another account became active while the box was open: say where it goes now.
        ShowList(FStore.ActiveAccount());
        ShowOutcome("The list changed to " + FListName + ". Press Enter to add it there.", true);
        return;
    }
    QString problem;
    if (!FMain->QuickAdd(text, problem)) {
        // The text stays for another try.
        ShowOutcome(problem, true);
        edtAdd->selectAll();
        return;
    }
    FAdded = true;
    edtAdd->clear();
    edtAdd->setEnabled(false);
    ShowOutcome("Added.", false);
    tmrClose->start(kOutcomeMs);
}

void TfrmQuickAdd::ShowOutcome(const QString& Text, bool IsError) {
    lblOutcome->setText(Text);
    SetTextColor(lblOutcome, IsError ? clDanger : clSuccess);
    lblOutcome->show();
}

void TfrmQuickAdd::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TfrmQuickAdd::event(QEvent* event) {
    // Clicked away with nothing typed: the box was not wanted after all.
    if (event->type() == QEvent::WindowDeactivate && !FAdded && TrimText(edtAdd->text()).isEmpty())
        QTimer::singleShot(0, this, &QWidget::close);
    return QWidget::event(event);
}

// A plain frame: the box has no title bar to show where it ends.
void TfrmQuickAdd::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter p(this);
    p.setPen(ToQColor(clLine));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace Vorla

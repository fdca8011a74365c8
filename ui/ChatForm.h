// The chat window: who is here, the conversation, a line to write in, and the
// host's switch; it follows the room every five seconds.
#pragma once

#include "Vorla.Api.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace Vorla {

class TfrmChat : public QDialog {
    Q_OBJECT
public:
    TfrmChat(QWidget* AOwner, const TVorlaApi& Api, const std::string& Token);

    static void Execute(QWidget* AOwner, const TVorlaApi& Api, const std::string& Token);

    void RefreshRoom();
    // Writes FRoom into the controls, all of them.
    void RenderRoom();
    void SendClick();
    void ToggleClick();
    const TChatRoom& Room() const { return FRoom; }

    QLabel* lblHeading = nullptr;
    QLabel* lblRoom = nullptr;
    QLabel* lblPeople = nullptr;
    QPlainTextEdit* memMessages = nullptr;
    QLineEdit* edtMessage = nullptr;
    QPushButton* btnSend = nullptr;
    QPushButton* btnToggle = nullptr;
    QPushButton* btnClose = nullptr;
    QLabel* lblNotice = nullptr;
    QTimer* tmrPoll = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildLayout();
    void Relayout();
    void ShowNotice(const QString& text);
    // Writes FRoom into the controls, skipping what is the same as in `Shown` (the room
    // on screen) when there is one. The conversation follows the newest message when
    // the reader was at the end, or when `ToEnd`; otherwise it stays where it was.
    void ShowRoom(const TChatRoom* Shown, bool ToEnd);
    void ShowMessages(const std::vector<TChatMessage>* Shown, bool ToEnd);

    const TVorlaApi& FApi;
    const std::string FToken;
    TChatRoom FRoom;
    bool FBusy = false;     // a request is running (a modal loop may fire the timer)
    bool FRendered = false; // the controls show FRoom
};

} // namespace Vorla

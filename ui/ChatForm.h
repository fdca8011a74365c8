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

private:
    void BuildLayout();
    void ShowNotice(const QString& text);

    const TVorlaApi& FApi;
    const std::string FToken;
    TChatRoom FRoom;
    bool FBusy = false; // a request is running (a modal loop may fire the timer)
};

} // namespace Vorla

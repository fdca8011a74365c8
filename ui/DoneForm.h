// The crossed-off window: finished items, their notes, and putting one back.
#pragma once

#include "Vorla.Api.h"

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace Vorla {

class TfrmDone : public QDialog {
    Q_OBJECT
public:
    TfrmDone(QWidget* AOwner, const TVorlaApi& Api, const std::string& Token);

    // The ids of the items put back on the list, in the order they were put back.
    static std::vector<int32_t> Execute(QWidget* AOwner, const TVorlaApi& Api,
                                        const std::string& Token);

    void LoadItems();
    void FillList();
    bool SelectedItem(TTodoItem& Item) const;
    void NoteClick();
    void ReopenClick();

    QLabel* lblHeading = nullptr;
    QLabel* lblCount = nullptr;
    QListWidget* lstItems = nullptr;
    QPushButton* btnNote = nullptr;
    QPushButton* btnReopen = nullptr;
    QPushButton* btnClose = nullptr;
    QLabel* lblError = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildLayout();
    void Relayout();
    void ShowError(const std::exception& e);

    const TVorlaApi& FApi;
    const std::string FToken;
    TTodoItems FItems;
    int32_t FTotal = 0;
    std::vector<int32_t> FPutBack;
};

} // namespace Vorla

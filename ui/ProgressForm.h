// The effort dialog: a five-block scale with a hover preview and an optional note.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <array>
#include <string>

namespace Vorla {

class TBlock : public QWidget {
    Q_OBJECT
public:
    TBlock(QWidget* parent, int level);

    const int Level;
    bool Selected() const { return FSelected; }
    bool Hover() const { return FHover; }
    void SetSelected(bool v);
    void SetHover(bool v);

signals:
    void Clicked(TBlock* block);
    void HoverEnter(TBlock* block);
    void HoverLeave(TBlock* block);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool FSelected = false;
    bool FHover = false;
    bool FInDoubleClick = false; // the second press of a double-click is no click
};

class TfrmProgress : public QDialog {
    Q_OBJECT
public:
    TfrmProgress(QWidget* AOwner, const QString& Title);

    // True when "Note it" closed it: Note trimmed, Blocks the chosen amount.
    static bool Execute(QWidget* AOwner, const std::string& Title, std::string& Note, int& Blocks);
    static QString LevelName(int Level);

    void ShowLevel(int Level, bool Preview);
    int Chosen() const { return FChosen; }
    TBlock* Block(int Level) const { return FBlocks[static_cast<size_t>(Level - 1)]; }
    QLabel* lblQuestion = nullptr;
    QLineEdit* edtNote = nullptr;

private:
    void BuildLayout(const QString& Title);
    void BlockClick(TBlock* block);
    void BlockHoverEnter(TBlock* block);
    void BlockHoverLeave(TBlock* block);

    std::array<TBlock*, 5> FBlocks{};
    int FChosen = 0;
};

} // namespace Vorla

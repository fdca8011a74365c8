// The main window of a signed-in person with three open items, and helpers that
// answer its questions.
#pragma once

#include "E2eFixture.h"
#include "MainForm.h"

#include <QInputDialog>
#include <QLabel>

#include <functional>
#include <memory>

namespace Vorla::Test {

// The text colour of the label as "#rrggbb", for comparing with expected colours.
inline QString Colour(QLabel* label) {
    return label->palette().color(QPalette::WindowText).name();
}

// Answers a one-line question: `text` and OK, or cancel when `text` is null.
inline std::function<void(QWidget*)> Answer(const char* text) {
    // The assertion fails the test if the modal shown is not a one-line input dialog.
    return [text](QWidget* w) {
        auto* d = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(d, nullptr);
        if (text == nullptr) return d->reject();
        d->setTextValue(text);
        d->accept();
    };
}

// Answers two questions in a row.
inline std::function<void(QWidget*)> Then(std::function<void(QWidget*)> first,
                                          std::function<void(QWidget*)> second) {
    // The second answer is registered before the first is given, so it is in place when accepting
    // the first dialog opens the next one.
    return [first, second](QWidget* w) {
        OnModal(second);
        first(w);
    };
}

class Commands : public TE2e {
protected:
    std::string token;
    std::unique_ptr<TfrmMain> main;

    // Two tasks are added for the signed-in account, and the assert then expects three cards after
    // the window loads its list.
    void SetUp() override {
        TE2e::SetUp();
        token = SignIn("ben@vorla.test");
        api->AddTask(token, "Water the plants", "tomorrow 9am");
        api->AddTask(token, "Fix the gate", "");
        main = std::make_unique<TfrmMain>(nullptr, *store, *api);
        main->LoadList();
        ASSERT_EQ(main->Cards().size(), 3u);
    }

    // The first card whose title matches exactly; null when none does.
    TItemCard* Card(const std::string& title) {
        for (TItemCard* c : main->Cards())
            if (c->Item().Title == title) return c;
        return nullptr;
    }

    // Triggers the card's menu entry whose text matches exactly, and fails the test when the card
    // or the entry is missing.
    void Menu(const std::string& title, const QString& entry) {
        TItemCard* card = Card(title);
        ASSERT_NE(card, nullptr) << title;
        for (QAction* a : card->Menu()->actions())
            if (a->text() == entry) return a->trigger();
        FAIL() << "no menu entry " << entry.toStdString();
    }

    // Reads the item from the service rather than from the window; a default item when no open
    // task has that title.
    TTodoItem Held(const std::string& title) {
        TApiUser user;
        int32_t count = 0;
        for (const TTodoItem& i : api->GetOpenTasks(token, user, count))
            if (i.Title == title) return i;
        return {};
    }
};

} // namespace Vorla::Test

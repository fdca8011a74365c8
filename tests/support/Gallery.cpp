// Renders the program's windows and controls with sample data to PNG files,
// offscreen, so that they can be looked at: vorla-gallery OUTDIR
#include "ItemCard.h"
#include "ProgressForm.h"
#include "Samples.h"
#include "Theme.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <iostream>

using namespace Vorla;

namespace {

QString outDir;

void Save(QWidget* w, const QString& name) {
    const QString path = outDir + "/" + name + ".png";
    w->grab().save(path);
    std::cout << path.toStdString() << "\n";
}

void Cards() {
    Test::TNullHost host;
    QWidget page;
    QPalette pal;
    pal.setColor(QPalette::Window, ToQColor(clPaper));
    page.setPalette(pal);
    page.setAutoFillBackground(true);
    const int width = 424;
    int y = 8;
    for (const auto& [name, item] : Test::CardGallery()) {
        auto* card = new TItemCard(&page, &host, item);
        const int h = TItemCard::HeightFor(item);
        card->setGeometry(16, y, width, h);
        y += h + 10;
        QWidget one;
        one.setPalette(pal);
        one.setAutoFillBackground(true);
        one.resize(width + 32, h + 16);
        auto* single = new TItemCard(&one, &host, item);
        single->setGeometry(16, 8, width, h);
        Save(&one, QString("card-") + name);
    }
    page.resize(width + 52, y);
    Save(&page, "cards");
}

void Effort() {
    TfrmProgress dialog(nullptr, "Ask the plumber for a quote & compare");
    dialog.show();
    Save(&dialog, "effort-empty");
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(dialog.Block(3), &click);
    dialog.edtNote->setText("fixed the leak under the sink");
    Save(&dialog, "effort-chosen-3");
    dialog.ShowLevel(5, true);
    Save(&dialog, "effort-hover-5");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallFontSubstitutes();
    outDir = argc > 1 ? argv[1] : "screenshots";
    QDir().mkpath(outDir);
    Cards();
    Effort();
    return 0;
}

/*
 * Packs colours as red, green and blue bytes in one integer, then mixes them and converts them for
 * Qt. It also applies the shared fonts and colours to widgets and painters. The widget setters
 * edit a copy of the palette and set it back, so the other colour roles stay as they were. The
 * drawing helpers leave the brush, pen and font changed on the painter. Font substitutes must be
 * installed before any font is built from the two family names.
 */
#include "Theme.h"

#include <QFontDatabase>
#include <QFontMetrics>

#include <cmath>

namespace Vorla {

namespace {
const char* kBody = "Segoe UI";
const char* kHeading = "Segoe UI Semibold";

int Channel(TColor c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
}
} // namespace

TColor Blend(TColor A, TColor B, double T) {
    TColor out = 0;
    // Each channel mixes on its own: a=0, b=255, T=0.5 gives 127.5, rounded to 128. The mask keeps
    // any result in one byte, so T=2 with b=200 gives 400, stored as 144.
    for (int shift : {0, 8, 16}) {
        const double a = Channel(A, shift), b = Channel(B, shift);
        const auto v = static_cast<long long>(std::nearbyint(a + (b - a) * T)); // ties to even
        out |= static_cast<TColor>(v & 0xFF) << shift;
    }
    return out;
}

QColor ToQColor(TColor c) {
    return QColor(Channel(c, 0), Channel(c, 8), Channel(c, 16));
}

TColor FromRgb(int r, int g, int b) {
    // Green and blue go to bits 8 and 16, the same places Channel reads them from.
    return static_cast<TColor>(r) | static_cast<TColor>(g) << 8 | static_cast<TColor>(b) << 16;
}

void InstallFontSubstitutes() {
    const QStringList families = QFontDatabase::families();
    if (!families.contains(kBody)) QFont::insertSubstitution(kBody, "Open Sans");
    // The heading falls back to the SemiBold face where it is installed, else to plain Open Sans,
    // which HeadingFont's setBold then thickens.
    if (!families.contains(kHeading)) {
        QFont::insertSubstitution(
            kHeading, families.contains("Open Sans SemiBold") ? "Open Sans SemiBold" : "Open Sans");
    }
}

QFont BodyFont(int Size, bool Bold) {
    QFont f(kBody);
    f.setPointSize(Size);
    f.setBold(Bold);
    return f;
}

static QFont HeadingFont(int Size) {
    QFont f(kHeading);
    f.setPointSize(Size);
    f.setBold(true);
    return f;
}

void SetTextColor(QWidget* w, TColor c) {
    QPalette pal = w->palette();
    // Both roles are set, because WindowText colours labels and Text colours editable and item
    // text.
    pal.setColor(QPalette::WindowText, ToQColor(c));
    pal.setColor(QPalette::Text, ToQColor(c));
    w->setPalette(pal);
}

void SetBackground(QWidget* w, TColor c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, ToQColor(c));
    w->setPalette(pal);
    // Without auto-fill, a child widget does not paint its Window colour and its parent shows
    // through.
    w->setAutoFillBackground(true);
}

void StyleWindow(QWidget* w) {
    SetBackground(w, clPaper);
    w->setFont(BodyFont(10, false));
}

void SetHeadingFont(QWidget* w, int Size) {
    w->setFont(HeadingFont(Size));
    SetTextColor(w, clInk);
}

void SetHeadingFont(QPainter& p, int Size) {
    p.setFont(HeadingFont(Size));
    p.setPen(ToQColor(clInk));
}

void SetBodyFont(QWidget* w, int Size, bool Bold) {
    w->setFont(BodyFont(Size, Bold));
}

void SetBodyFont(QPainter& p, int Size, bool Bold) {
    p.setFont(BodyFont(Size, Bold));
}

void FillRoundRect(QPainter& p, const QRect& R, int Radius, TColor Fill, TColor Border) {
    p.setBrush(ToQColor(Fill));
    p.setPen(QPen(ToQColor(Border), 1));
    // The outline runs inside R, on its first and last pixel rows and columns.
    p.drawRoundedRect(QRectF(R).adjusted(0.5, 0.5, -0.5, -0.5), Radius, Radius);
}

void DrawPill(QPainter& p, const QRect& R, TColor Colour, const QString& Text) {
    const int H = R.height();
    // A T of 0.85 keeps 15% of Colour, giving a pale tint of it.
    const TColor tint = Blend(Colour, clPaper, 0.85);
    p.setBrush(ToQColor(tint));
    QPen pen = p.pen();
    // The outline takes the tint so only the fill shows, and it keeps the painter's pen width.
    pen.setColor(ToQColor(tint));
    p.setPen(pen);
    // A radius of half the height makes each end a half circle; H=18 gives 9.
    p.drawRoundedRect(QRectF(R).adjusted(0.5, 0.5, -0.5, -0.5), H / 2.0, H / 2.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(ToQColor(Colour));
    SetBodyFont(p, 7, true);
    TextOutAt(p, R.left() + 7, R.top() + 2, Text);
}

void TextOutAt(QPainter& p, int x, int y, const QString& text) {
    // drawText puts the baseline at y, so adding the font's ascent places the text's top at y.
    p.drawText(QPoint(x, y + QFontMetrics(p.font()).ascent()), text);
}

int TextWidth(const QPainter& p, const QString& text) {
    return QFontMetrics(p.font()).horizontalAdvance(text);
}

QString EscapeAmpersands(QString text) {
    // A doubled ampersand shows as one literal "&", so "A&B" becomes "A&&B".
    return text.replace("&", "&&");
}

} // namespace Vorla

namespace Vorla {

QIcon ProgramIcon() {
    // Reading the seven images costs milliseconds at start-up: once per run is enough.
    // Kept for the whole run, never freed, so no image outlives the application object.
    static const QIcon* icon = [] {
        auto* i = new QIcon;
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            i->addFile(QString(":/icons/vorlatodo-%1.png").arg(size), QSize(size, size));
        return i;
    }();
    return *icon;
}

} // namespace Vorla

// The one palette, fonts and two drawing helpers that every window shares.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace Vorla {

// Colour words: red in the lowest byte, then green, then blue; high byte zero.
using TColor = uint32_t;

constexpr TColor clPaper = 15923195;  // #FBF7F2
constexpr TColor clCard = 16777215;   // #FFFFFF
constexpr TColor clLine = 14148073;   // #E9E1D7
constexpr TColor clInk = 1316378;     // #1A1614
constexpr TColor clMuted = 5988971;   // #6B625B
constexpr TColor clAccent = 1599177;  // #C96618
constexpr TColor clDanger = 1582004;  // #B42318
constexpr TColor clSuccess = 5932335; // #2F855A

// Per channel a + (b - a) * T, rounded half to even, low 8 bits kept.
TColor Blend(TColor A, TColor B, double T);
QColor ToQColor(TColor c);
TColor FromRgb(int r, int g, int b);

// Where "Segoe UI" is not installed, a deliberate substitute (Open Sans) stands
// in for it; call once before any window is built.
void InstallFontSubstitutes();

// "Segoe UI Semibold", Size points, bold, text colour clInk.
void SetHeadingFont(QWidget* w, int Size);
void SetHeadingFont(QPainter& p, int Size);
// "Segoe UI", Size points, bold or regular; the colour is left as it was.
void SetBodyFont(QWidget* w, int Size, bool Bold);
void SetBodyFont(QPainter& p, int Size, bool Bold);
void SetTextColor(QWidget* w, TColor c);
QFont BodyFont(int Size, bool Bold);

// A window or panel that paints its own background in colour `c`.
void SetBackground(QWidget* w, TColor c);
// A window's common start: paper background, "Segoe UI" 10 for what it holds.
void StyleWindow(QWidget* w);

// A solid rounded box with a 1-pixel border over R, corners from a 2*Radius ellipse.
void FillRoundRect(QPainter& p, const QRect& R, int Radius, TColor Fill, TColor Border);
// A badge: fully rounded ends, a tint 85% of the way to clPaper, bold 7-point
// text in Colour at (left + 7, top + 2).
void DrawPill(QPainter& p, const QRect& R, TColor Colour, const QString& Text);
// Text with its top-left corner at (x, y), as a single unwrapped line.
void TextOutAt(QPainter& p, int x, int y, const QString& text);
int TextWidth(const QPainter& p, const QString& text);

// The program icon in its seven sizes (16 to 256 pixels).
QIcon ProgramIcon();

// An "&" in outside text on a button or menu entry is shown, not taken as an accelerator.
QString EscapeAmpersands(QString text);

} // namespace Vorla

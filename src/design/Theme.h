#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringView>

namespace tovrel::Theme {

// Colour tokens. The application is dark only; every view takes its colours
// from these names.
inline constexpr QColor ink{10, 10, 11};
inline constexpr QColor panel{17, 17, 19};
inline constexpr QColor panel2{24, 24, 27};
inline constexpr QColor steel{35, 35, 39};
inline constexpr QColor line{38, 38, 43};
inline constexpr QColor bone{238, 235, 229};
inline constexpr QColor ash{154, 151, 143};
inline constexpr QColor signal{255, 90, 31};
inline constexpr QColor phosphor{141, 255, 176};
inline constexpr QColor amber{255, 181, 71};
inline constexpr QColor signalHover{255, 106, 51};
inline constexpr QColor dangerInk{255, 171, 156};
inline constexpr QColor dangerBg{42, 20, 17};
inline constexpr QColor fieldEdge{107, 105, 99};

// Role names for the same colours.
inline constexpr QColor bgBase = ink;
inline constexpr QColor bgPanel = panel;
inline constexpr QColor bgCard = panel2;
inline constexpr QColor hairline = line;
inline constexpr QColor textPrimary = bone;
inline constexpr QColor textSecondary = ash;
inline constexpr QColor accent = signal;
inline constexpr QColor accentInk = ink;
inline constexpr QColor ready = phosphor;
inline constexpr QColor busy = signal;
inline constexpr QColor restarting = amber;
inline constexpr QColor quarantined = dangerInk;

// A colour at a reduced opacity (0...1), for the faded edges and fills.
QColor faded(const QColor &color, qreal opacity);

// Family names as Qt knows the bundled faces.
inline constexpr const char *sansFamily = "Geist";
inline constexpr const char *monoFamily = "Geist Mono";
inline constexpr const char *dotoFamily = "Doto ExtraBold";

// Sizes are logical pixels, the unit of every other length on screen, so
// type keeps its proportions to the layout whatever the screen's DPI.
// Medium and semibold have faces of their own; bold, extra-bold and black use
// the bold face (the mono family stops at semibold); any lighter weight the
// regular face.
QFont sans(qreal size, QFont::Weight weight = QFont::Normal);
QFont mono(qreal size, QFont::Weight weight = QFont::Normal);
// The dotted display face of the fleet readout.
QFont doto(qreal size);
// The platform's own UI font, where a view asks for the system font (icon
// glyphs, icon-button labels).
QFont systemFont(qreal size, QFont::Weight weight = QFont::Normal);

// The state table of devices, jobs and publish jobs: exact, case-sensitive.
QString statusSymbol(QStringView state);
QColor statusColor(QStringView state);

// Registers every .ttf/.otf/.woff/.woff2 file directly inside `folder` (the
// extension compared in lower case, subfolders not entered) for this process.
// Failures are silent: text falls back to the platform font. Returns how many
// files registered.
int registerFonts(const QString &folder);
// The fonts compiled into the application.
int registerBundledFonts();

} // namespace tovrel::Theme

// Message boxes on a Linux desktop: kdialog in a KDE session, else zenity,
// else a notification through notify-send, else lines on standard error (the
// caller's fallback).
#pragma once

#include "platform/platform.h"

#include <string>
#include <vector>

namespace tobrin {

// Most lines and columns (characters) a box shows; longer texts are cut, and
// the cut marked with an ellipsis. zenity makes a window as wide as the
// longest line, wider than the screen for a long one.
constexpr size_t kBoxMaxLines = 40;
constexpr size_t kBoxMaxColumns = 200;

// The box text as UTF-8, with every CR LF, lone CR or lone LF as one line
// end, line ends at its end dropped, and cut to kBoxMaxLines lines of
// kBoxMaxColumns characters.
std::string BoxText(LPCWSTR lpText);

// zenity's arguments for a box: the icon's kind, no markup, the caption as
// title and the text.
std::vector<std::string> ZenityArguments(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

// kdialog's arguments for a box: the caption as title, the icon's kind
// (--msgbox, --sorry for a warning, --error) and the text.
std::vector<std::string> KdialogArguments(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

// Whether XDG_CURRENT_DESKTOP (pszCurrentDesktop, a colon-separated list, may
// be null) names KDE.
bool IsKdeSession(const char* pszCurrentDesktop);

// Whether a box program (zenity, kdialog), ended with status after a box,
// failed to show it: 0 is OK and 1 the box closed otherwise, unless its
// standard error (errors) says that it could not open the display; anything
// else is a failure.
bool DialogCouldNotShow(int status, const std::string& errors);

// Shows a modal box (waiting until it is dismissed) with kdialog in a KDE
// session, else with zenity, else a notification with notify-send. False
// when none could show it.
bool ShowDesktopBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

} // namespace tobrin

// The program's whole run: convert the clipboard's text in place.
#pragma once

#include "platform/platform.h"

// Message shown when the clipboard holds no text.
inline constexpr WCHAR NO_TEXT_MESSAGE[] = WTEXT("No text found in Clipboard.");
// Message shown when the clipboard's text is longer than a conversion takes
// (more than (0x7FFFFFFF - 1024) / 16 units); the clipboard keeps it.
inline constexpr WCHAR TOO_LONG_MESSAGE[] =
    WTEXT("The text on the clipboard is too long to convert.");
// Message shown when the result cannot be placed on the clipboard.
inline constexpr WCHAR NOT_CHANGED_MESSAGE[] =
    WTEXT("The clipboard could not be changed; it keeps its text.");
// Attempts to open the clipboard, and the pause between two of them.
inline constexpr int OPEN_CLIPBOARD_TRIES = 10;
inline constexpr int OPEN_CLIPBOARD_PAUSE_MS = 50;

// The GUI entry point. Takes the clipboard's text (UTF-16 preferred, 8-bit
// otherwise), escapes it, puts the result back (both formats for UTF-16
// input) and reports the lengths in a box unless the settings file asks for
// silence. The clipboard's content is changed only once the complete result
// is ready; if it cannot be placed, the original text is put back. A text
// too long to convert is left as it is, before any copy of it is made, and
// said in a box (also when the settings ask for silence). The four
// arguments are ignored; returns 1, the process's exit status, on every path.
int WINAPI ConvertClipboard(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine,
                            int nShowCmd);

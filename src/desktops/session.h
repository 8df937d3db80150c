// What the desktops of a Linux session (X11, Wayland) have in common: a
// clipboard of their own that holds text only, and boxes through kdialog or
// zenity (boxes.h).
//
// The clipboard's text becomes CF_UNICODETEXT as the clipboard opens, and
// nothing else is offered. What was placed (CF_UNICODETEXT, else CF_TEXT read
// in the desktop's ANSI code page) goes to the session as UTF-8 when the
// clipboard closes changed, with each CR LF as LF (the line end of Linux
// programs; the CF_TEXT bytes too); a clipboard emptied and given formats
// other than text only is cleared. (One emptied and given nothing is not
// written at all: the session keeps what it held, as the emulation's close
// says.)
//
// Other programs may take the session's clipboard over at any moment (a
// clipboard manager, most often, serving what we wrote). When a desktop
// learns after writing that the clipboard no longer serves the result, the
// run's report says so (SayReplaced).
#pragma once

#include "emulation/desktop.h"

#include <string>

namespace tobrin {

// The text with each CR LF as LF; lone CRs and LFs stay.
std::string WithLfLineEnds(const std::string& text);

class SessionDesktop : public Desktop {
  public:
    // pszTitle is the caption of the boxes the desktop shows of its own
    // accord (it must outlive the desktop).
    explicit SessionDesktop(LPCWSTR pszTitle) : m_pszTitle(pszTitle) {}

    // kdialog on KDE, else zenity, else a notification, else BoxAsLines on
    // standard error.
    int ShowBox(LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) override;
    int OfferedFormat(const UINT* paFormatPriorityList, int cFormats) override;
    bool ReadClipboard(Win32Emulation& win) override;
    bool WriteClipboard(Win32Emulation& win) override;
    // Shows the box SayReplaced still owes the user.
    void EndRun() override;

  protected:
    // What the session's clipboard holds.
    enum class Content { Nothing, Text, NoText };

    // What the clipboard holds now, Text also when that cannot be told (the
    // opening tells then).
    virtual Content LookAtClipboard() = 0;
    // The clipboard's text as it opens: false when it cannot be opened;
    // *pbText false when it holds no text.
    virtual bool ReadText(std::u16string* pText, bool* pbText) = 0;
    // Puts text (UTF-8) on the clipboard, with pAnsi the CF_TEXT bytes
    // placed (null when none were): true once it holds it.
    virtual bool WriteText(const std::string& text, const std::string* pAnsi) = 0;
    // Leaves the clipboard without text: true when it has been done.
    virtual bool ClearText() = 0;

    // Says that another program has put something else on the clipboard
    // since it was written: the run's next box (its report) gets a line
    // saying so and the warning icon; when the run shows none, the desktop
    // shows a box of its own as the run ends.
    void SayReplaced() { m_bReplaced = true; }

    LPCWSTR m_pszTitle;

  private:
    bool m_bReplaced = false;
};

} // namespace tobrin

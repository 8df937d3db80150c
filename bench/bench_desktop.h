// A quiet desktop for the benchmarks: Scroll Lock as set, boxes and debug
// lines dropped, everything else as the built-in desktop serves it.
#pragma once

#include "emulation/desktop.h"
#include "emulation/win32_emulation.h"

#include <string>

class BenchDesktop : public tobrin::Desktop {
  public:
    BenchDesktop() : m_win(*this) { m_pPrevious = tobrin::SetCurrentWin32(&m_win); }
    ~BenchDesktop() override { tobrin::SetCurrentWin32(m_pPrevious); }

    // "off", "held" or "toggled".
    void SetScrollLock(const char* pszMode) {
        const std::string mode(pszMode);
        m_keyState = mode == "held" ? KEY_STATE_DOWN : (mode == "toggled" ? KEY_STATE_TOGGLED : 0);
    }
    SHORT KeyState(int nVirtKey) override {
        return static_cast<SHORT>(nVirtKey == VK_SCROLL ? m_keyState : 0);
    }
    int ShowBox(LPCWSTR, LPCWSTR, UINT) override { return IDOK; }
    void WriteDebugLine(LPCWSTR) override {}

  private:
    int m_keyState = 0;
    tobrin::Win32Emulation m_win;
    tobrin::Win32Emulation* m_pPrevious = nullptr;
};

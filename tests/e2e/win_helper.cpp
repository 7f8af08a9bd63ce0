// win_helper: what the Windows end-to-end test cannot do from a shell, as a Windows
// program in the same Wine prefix as the saver.
//   win_helper preview SCR WIDTH HEIGHT
//       A window with a client area of WIDTH x HEIGHT starts SCR /p with its number, as
//       the Screen Saver Settings dialog does; prints "child=WxH" for the window the saver
//       makes in it, then closes and prints "ended=STATUS" (or "ended=running") for how
//       the saver ended within 5 s of it.
//   win_helper settings SCR GIF SECONDS fit|stretch shuffle|no-shuffle
//       Starts SCR /c, fills its dialog in as a user would and presses OK; prints
//       "dialog=found" and "ended=STATUS".
// Exit status 0 when everything happened, 1 otherwise.
#include <cstdio>
#include <cwchar>
#include <string>

#include "app/win32/resource.h"

#include <windows.h>

namespace {

PROCESS_INFORMATION Start(const std::wstring& commandLine) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = commandLine;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::printf("cannot start: error %lu\n", GetLastError());
    std::exit(1);
  }
  return pi;
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Waits up to `ms` for the process to end, pumping our own messages meanwhile.
std::string Ended(const PROCESS_INFORMATION& pi, DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    if (MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 50, QS_ALLINPUT) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(pi.hProcess, &code);
      return std::to_string(code);
    }
    Pump();
  }
  TerminateProcess(pi.hProcess, 99);
  return "running";
}

std::wstring Quoted(const wchar_t* path) { return L"\"" + std::wstring(path) + L"\""; }

int Preview(const wchar_t* scr, int width, int height) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"PreviewHost";
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RegisterClassW(&wc);
  RECT r{0, 0, width, height};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND host = CreateWindowW(L"PreviewHost", L"Preview host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, r.right - r.left,
                            r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
  RECT client{};
  GetClientRect(host, &client);
  const PROCESS_INFORMATION pi =
      Start(Quoted(scr) + L" /p " + std::to_wstring(reinterpret_cast<uintptr_t>(host)));
  HWND child = nullptr;
  for (DWORD start = GetTickCount(); !child && GetTickCount() - start < 15000; Sleep(20)) {
    Pump();
    child = GetWindow(host, GW_CHILD);
  }
  bool ok = child != nullptr;
  if (child) {
    Sleep(500);  // drawing a few frames in it
    RECT c{};
    GetClientRect(child, &c);
    std::printf("child=%ldx%ld host=%ldx%ld\n", c.right, c.bottom, client.right, client.bottom);
    ok = c.right == client.right && c.bottom == client.bottom;
  } else {
    std::printf("child=none\n");
  }
  DestroyWindow(host);
  const std::string ended = Ended(pi, 5000);
  std::printf("ended=%s\n", ended.c_str());
  return ok && ended == "0" ? 0 : 1;
}

int Settings(const wchar_t* scr, const wchar_t* gif, const wchar_t* seconds, bool stretch, bool shuffle) {
  const PROCESS_INFORMATION pi = Start(Quoted(scr) + L" /c");
  HWND dialog = nullptr;
  for (DWORD start = GetTickCount(); !dialog && GetTickCount() - start < 15000; Sleep(50))
    dialog = FindWindowW(L"#32770", L"Umbrex settings");
  std::printf("dialog=%s\n", dialog ? "found" : "none");
  if (!dialog) {
    std::printf("ended=%s\n", Ended(pi, 1000).c_str());
    return 1;
  }
  SetDlgItemTextW(dialog, IDC_GIF, gif);
  SetDlgItemTextW(dialog, IDC_FOLDER, L"");
  SetDlgItemTextW(dialog, IDC_EVERY, seconds);
  SendDlgItemMessageW(dialog, stretch ? IDC_STRETCH : IDC_FIT, BM_CLICK, 0, 0);
  const bool checked = SendDlgItemMessageW(dialog, IDC_SHUFFLE, BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (checked != shuffle) SendDlgItemMessageW(dialog, IDC_SHUFFLE, BM_CLICK, 0, 0);
  // Posted: a dialog that refuses the values shows a message box and waits, and the test
  // must then see it still running rather than hang here.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(dialog, IDOK)));
  const std::string ended = Ended(pi, 5000);
  std::printf("ended=%s\n", ended.c_str());
  return ended == "0" ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"preview" && argc == 5) return Preview(argv[2], _wtoi(argv[3]), _wtoi(argv[4]));
  if (command == L"settings" && argc == 7)
    return Settings(argv[2], argv[3], argv[4], std::wcscmp(argv[5], L"stretch") == 0,
                    std::wcscmp(argv[6], L"shuffle") == 0);
  std::fprintf(stderr, "usage: win_helper preview SCR WIDTH HEIGHT | settings SCR GIF SECONDS fit|stretch shuffle|no-shuffle\n");
  return 2;
}

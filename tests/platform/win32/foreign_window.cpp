// Another program's window that bears the class name of one of the backend's own and holds in its
// user data a value that is nobody's pointer: what the backend's test hands the forms of its
// program in messages that name a window, which must not take it for a window of theirs. It stays
// until it is ended.
#include <windows.h>

int main() {
  WNDCLASSEXA look{};
  look.cbSize = sizeof look;
  look.lpfnWndProc = DefWindowProcA;
  look.hInstance = GetModuleHandleA(nullptr);
  look.lpszClassName = "TavrixButton";
  if (!RegisterClassExA(&look)) return 1;
  HWND window = CreateWindowExA(0, look.lpszClassName, "foreign window", WS_POPUP, 0, 0, 10, 10,
                                nullptr, nullptr, look.hInstance, nullptr);
  if (!window) return 1;
  SetWindowLongPtrA(window, GWLP_USERDATA, static_cast<LONG_PTR>(0x5A5A5A50));
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

// The terminal on POSIX systems: termios for keys, TIOCGWINSZ for the size, the locale's
// variables for the encoding.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Console.h"

namespace {

constexpr int RestoringSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t SignalCount = sizeof RestoringSignals / sizeof RestoringSignals[0];

// What ReadKey changed, for the signal handler: written before the handlers go in and read only
// while they are in.
struct termios GSavedTerminal {};
struct sigaction GPreviousActions[SignalCount] {};

void GiveTerminalBack() { tcsetattr(STDIN_FILENO, TCSANOW, &GSavedTerminal); }

void OnSignalWhileRaw(int signo) {
  const int savedErrno = errno;
  GiveTerminalBack();
  // The handler that was there before takes the signal over: put back, it gets the signal again
  // once this handler returns, since the signal is blocked while it runs.
  for (std::size_t i = 0; i < SignalCount; ++i) {
    if (RestoringSignals[i] == signo) sigaction(signo, &GPreviousActions[i], nullptr);
  }
  raise(signo);
  errno = savedErrno;
}

// The terminal of standard input without line editing and echo, for as long as the object lives;
// the ending signals give it back too.
class TRawKeys {
 public:
  TRawKeys() {
    if (tcgetattr(STDIN_FILENO, &GSavedTerminal) != 0) return;
    struct sigaction action {};
    action.sa_handler = OnSignalWhileRaw;
    sigemptyset(&action.sa_mask);
    for (int other : RestoringSignals) sigaddset(&action.sa_mask, other);
    for (std::size_t i = 0; i < SignalCount; ++i) {
      FInstalled[i] = false;
      if (sigaction(RestoringSignals[i], nullptr, &GPreviousActions[i]) != 0) continue;
      // A signal that the program was started with ignored stays ignored.
      if (GPreviousActions[i].sa_handler == SIG_IGN) continue;
      FInstalled[i] = sigaction(RestoringSignals[i], &action, nullptr) == 0;
    }
    struct termios raw = GSavedTerminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    FRaw = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~TRawKeys() {
    if (FRaw) GiveTerminalBack();
    for (std::size_t i = 0; i < SignalCount; ++i) {
      if (FInstalled[i]) sigaction(RestoringSignals[i], &GPreviousActions[i], nullptr);
    }
  }
  TRawKeys(const TRawKeys&) = delete;
  TRawKeys& operator=(const TRawKeys&) = delete;

 private:
  bool FRaw = false;
  bool FInstalled[SignalCount] = {};
};

enum class TEncoding { enAscii, enLatin1, enUtf8 };

// The encoding that the locale's variables name, in the order the C library reads them.
TEncoding LocaleEncoding() {
  const char* locale = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  if (!locale) return TEncoding::enAscii;
  // The part after the point, compared without case, "-" and "_": "en_GB.UTF-8", "de_DE.utf8",
  // "fr_FR.ISO-8859-1", "C.UTF-8".
  const char* dot = std::strchr(locale, '.');
  if (!dot) return TEncoding::enAscii;
  std::string charset;
  for (const char* c = dot + 1; *c && *c != '@'; ++c) {
    if (*c == '-' || *c == '_') continue;
    charset += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
  }
  if (charset == "utf8") return TEncoding::enUtf8;
  if (charset == "iso88591" || charset == "latin1") return TEncoding::enLatin1;
  return TEncoding::enAscii;
}

}  // namespace

void AttachParentConsole() {}

bool IsTerminal(TStdStream stream) {
  static constexpr int Descriptors[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  return isatty(Descriptors[static_cast<int>(stream)]) == 1;
}

bool TerminalWindowSize(TTerminalSize& size) {
  struct winsize window {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0 || window.ws_row == 0 || window.ws_col == 0) {
    return false;
  }
  size.Rows = window.ws_row;
  size.Columns = window.ws_col;
  return true;
}

int ReadInputByte() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

int ReadKey() {
  if (!IsTerminal(TStdStream::ssInput)) return ReadInputByte();
  TRawKeys raw;
  const int key = ReadInputByte();
  return key == '\r' ? '\n' : key;
}

std::string ConsoleText(std::string_view text) {
  const TEncoding encoding = LocaleEncoding();
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if ((code < 0x20 && code != '\t') || (code >= 0x7F && code < 0xA0)) {
      shown += '?';
    } else if (code < 0x80 || encoding == TEncoding::enLatin1) {
      shown += c;
    } else if (encoding == TEncoding::enUtf8) {
      shown += static_cast<char>(0xC0 | (code >> 6));
      shown += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      shown += '?';
    }
  }
  return shown;
}

void WriteText(TStdStream stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream == TStdStream::ssError ? stderr : stdout);
}

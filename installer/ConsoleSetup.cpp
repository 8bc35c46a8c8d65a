#include "ConsoleSetup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "CommandLine.h"
#include "Console.h"
#include "ExtCtrls.h"
#include "StdCtrls.h"

namespace {

constexpr const char* MorePrompt = "Enter for more, q to stop";
constexpr const char* LicenceQuestion = "Do you accept the licence agreement? [y/N] ";
constexpr const char* OfferQuestion = "Install in this terminal instead? [y/N] ";
constexpr int TabWidth = 8;
// The narrowest rows that the text is wrapped to, whatever the terminal says.
constexpr int MinColumns = 20;

struct TPlacedText {
  int32_t Top;
  int32_t Left;
  std::string Text;
};

// A label's caption as it is drawn: "&&" shows one "&", and a lone "&" marks the accelerator
// and shows nothing, unless the label shows "&" as it is.
std::string ShownCaption(const TCustomLabel& label) {
  const std::string& caption = label.Caption();
  if (!label.ShowAccelChar()) return caption;
  std::string shown;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size())
      ++i;
    else if (caption[i] == '&')
      continue;
    shown += caption[i];
  }
  return shown;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The lines of a text, broken at CR LF, a lone CR or a lone LF, as the controls break them.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

void CollectTexts(const TWinControl& parent, int32_t left, int32_t top,
                  std::vector<TPlacedText>& texts) {
  for (int i = 0; i < parent.ControlCount(); ++i) {
    const TControl* control = parent.Controls(i);
    if (!control->Visible()) continue;
    const int32_t x = left + control->Left(), y = top + control->Top();
    if (const auto* label = dynamic_cast<const TCustomLabel*>(control)) {
      for (const std::string& line : SplitLines(ShownCaption(*label))) {
        const std::string text = Trimmed(line);
        if (!text.empty()) texts.push_back({y, x, text});
      }
    } else if (auto* memo = dynamic_cast<const TMemo*>(control)) {
      for (const std::string& line : memo->LinesPtr()->Items()) texts.push_back({y, x, line});
    } else if (const auto* container = dynamic_cast<const TWinControl*>(control);
               container && !dynamic_cast<const TButton*>(control)) {
      CollectTexts(*container, x, y, texts);
    }
  }
}

std::string ExpandTabs(const std::string& text) {
  std::string expanded;
  for (char c : text) {
    if (c == '\t') {
      expanded.append(TabWidth - expanded.size() % TabWidth, ' ');
    } else {
      expanded += c;
    }
  }
  return expanded;
}

void Write(const std::string& text) { WriteText(TStdStream::ssOutput, text); }

// Asks the question and reads the answer: true for "y" or "yes", in any case.
bool AskYes(const char* question) {
  Write(question);
  std::fflush(stdout);
  std::string answer;
  const bool answered = ReadLine(answer);
  // A terminal echoes the answer and its line end; anything else leaves the line open.
  if (!answered || !IsTerminal(TStdStream::ssInput)) Write("\n");
  if (!answered) return false;
  answer = Trimmed(answer);
  std::transform(answer.begin(), answer.end(), answer.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return answer == "y" || answer == "yes";
}

// Shows the rows; on a terminal a screen at a time. Stops early when the user asks it to.
void ShowRows(const std::vector<std::string>& rows, bool paged, int screenRows) {
  const std::size_t perScreen = static_cast<std::size_t>(std::max(1, screenRows - 1));
  std::size_t next = 0;
  while (next < rows.size()) {
    const std::size_t end = paged ? std::min(rows.size(), next + perScreen) : rows.size();
    for (; next < end; ++next) Write(ConsoleText(rows[next]) + "\n");
    if (next == rows.size()) break;
    Write(MorePrompt);
    std::fflush(stdout);
    int key = ReadKey();
    while (key >= 0 && key != '\n' && key != ' ' && key != 'q' && key != 'Q') key = ReadKey();
    // The prompt makes way for the text: blanked over, with no command that a terminal might
    // not know.
    Write("\r" + std::string(std::strlen(MorePrompt), ' ') + "\r");
    if (key < 0 || key == 'q' || key == 'Q') break;
  }
}

// Installs as "Accept" does. A failure shows the message that "Accept" would show (on standard
// error, through the application's MessageBoxHook) and gives false.
bool Install(TForm1& form, std::string& target) {
  try {
    target = form.InstallProgram();
    return true;
  } catch (const Exception& e) {
    Application->ShowException(e);
    return false;
  }
}

}  // namespace

std::vector<std::string> PageTexts(const TWinControl& page) {
  std::vector<TPlacedText> placed;
  CollectTexts(page, 0, 0, placed);
  std::stable_sort(placed.begin(), placed.end(), [](const TPlacedText& a, const TPlacedText& b) {
    return a.Top != b.Top ? a.Top < b.Top : a.Left < b.Left;
  });
  std::vector<std::string> texts;
  for (TPlacedText& text : placed) texts.push_back(std::move(text.Text));
  return texts;
}

std::vector<std::string> WrapText(const std::string& text, int width) {
  const std::string line = ExpandTabs(text);
  const std::size_t columns = static_cast<std::size_t>(std::max(1, width));
  std::vector<std::string> rows;
  std::size_t at = 0;
  do {
    if (line.size() - at <= columns) {
      rows.push_back(line.substr(at));
      break;
    }
    // The last blank that leaves the row at most columns long; none: the word is cut.
    std::size_t cut = line.rfind(' ', at + columns);
    if (cut == std::string::npos || cut <= at) {
      cut = at + columns;
      rows.push_back(line.substr(at, columns));
    } else {
      const std::size_t end = line.find_last_not_of(' ', cut);
      rows.push_back(end == std::string::npos || end < at ? std::string()
                                                          : line.substr(at, end - at + 1));
    }
    at = line.find_first_not_of(' ', cut);
  } while (at != std::string::npos);
  return rows;
}

int RunConsoleSetup(TForm1& form) {
  const TTerminalSize size = TerminalSize();
  // One column spare: a row that fills the terminal's width exactly wraps on some terminals.
  const int width = std::max(MinColumns, size.Columns - 1);
  std::vector<std::string> rows = WrapText(form.Caption(), width);
  if (form.Notebook1) {
    for (int i = 0; i < form.Notebook1->PageCount(); ++i) {
      rows.emplace_back();
      for (const std::string& text : PageTexts(*form.Notebook1->Pages(i))) {
        const std::vector<std::string> wrapped = WrapText(text, width);
        rows.insert(rows.end(), wrapped.begin(), wrapped.end());
      }
    }
  }
  rows.emplace_back();
  ShowRows(rows, IsTerminal(TStdStream::ssInput) && IsTerminal(TStdStream::ssOutput), size.Rows);
  if (!AskYes(LicenceQuestion)) {
    Write("Nothing was installed.\n");
    std::fflush(stdout);
    return ExitCodeNotAccepted;
  }
  std::string target;
  if (!Install(form, target)) return ExitCodeInstallFailed;
  Write("The program was installed as " + target + ".\n");
  std::fflush(stdout);
  return ExitCodeNormal;
}

int RunUnattendedSetup(TForm1& form) {
  std::string target;
  return Install(form, target) ? ExitCodeNormal : ExitCodeInstallFailed;
}

bool OfferConsoleSetup() { return AskYes(OfferQuestion); }

// The main form built with no widget set, as the modes without a window build it, and the texts
// of its pages as the terminal shows them. No backend is linked here: WidgetSet() stays nullptr.
#include "ConsoleSetup.h"

#include <gtest/gtest.h>

#include "FormResource.h"
#include "ProgramResources.h"
#include "Project1.h"
#include "TestSupport.h"

namespace {

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? ""
                                    : text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

TEST(ConsoleSetupTest, TheFormBuiltWithoutAWidgetSetHasNoPeersAndShowsItsTextsInReadingOrder) {
  ASSERT_EQ(WidgetSet(), nullptr);
  TTempDir tmp(true);
  const TBytes text = ReadWholeFile(TAVRIX_FORM_TEXT);
  RegisterForm(std::string(text.begin(), text.end()));
  RegisterProgramResources();
  InitApplicationObjects().SetExeName("/opt/tavrix-setup");
  std::vector<std::string> boxes;
  Application->MessageBoxHook = [&](const std::string& t, const std::string& c, uint32_t) {
    boxes.push_back(c + ": " + t);
    return 1;
  };
  // The form text carries no files, so the licence cannot be loaded: the box that says so is the
  // one way a message comes out, through the hook (in the program: standard error).
  ASSERT_TRUE(CreateMainForm());
  EXPECT_EQ(boxes, std::vector<std::string>{"tavrix-setup: Cannot open file "});
  TForm1& form = *Form1;
  for (const TWinControl* control : std::initializer_list<const TWinControl*>{
           &form, form.Notebook1, form.BtnSetup, form.Memo1, form.Button1}) {
    EXPECT_FALSE(control->HandleAllocated()) << control->Name() << " made a peer";
  }

  form.Memo1->Lines().SetText("Licence line one\r\n\r\nlast line");
  const std::vector<std::string> splash = {
      Trim(form.Label1->Caption()), Trim(form.RotateLabel2->Caption()),
      form.RotateLabel6->Caption(), form.RotateLabel4->Caption(),
      form.RotateLabel5->Caption(), form.UrlLabel1->Caption(),
      form.RotateLabel3->Caption(), form.RotateLabel1->Caption()};
  const std::vector<std::string> licence = {Trim(form.RotateLabel7->Caption()), "Licence line one",
                                            "", "last line", form.RotateLabel8->Caption()};
  ASSERT_EQ(form.Notebook1->PageCount(), 2);
  EXPECT_EQ(PageTexts(*form.Notebook1->Pages(0)), splash);
  EXPECT_EQ(PageTexts(*form.Notebook1->Pages(1)), licence);
  EXPECT_FALSE(splash[0].empty());
  EXPECT_EQ(boxes.size(), 1u);

  DoneApplicationObjects();
  Form1 = nullptr;
  ClearResources();
}

TEST(ConsoleSetupTest, LabelsShowTheirCaptionsAsTheyAreDrawn) {
  TPage page(nullptr);
  const struct {
    int top, left;
    const char* caption;
    bool showAccelChar;
    bool visible;
  } labels[] = {
      {50, 10, "last, below", true, true},   {20, 90, "right", true, true},
      {20, 10, "Save && &Quit", true, true}, {30, 10, "A && B", false, true},
      {40, 10, "hidden", true, false},       {45, 10, "  two\r\nlines \n", true, true},
  };
  for (const auto& l : labels) {
    auto* label = new TLabel(&page);
    label->SetParent(&page);
    label->SetBounds(l.left, l.top, 50, 10);
    label->SetCaption(l.caption);
    label->SetShowAccelChar(l.showAccelChar);
    label->SetVisible(l.visible);
  }
  EXPECT_EQ(PageTexts(page), (std::vector<std::string>{"Save & Quit", "right", "A && B", "two",
                                                       "lines", "last, below"}));
}

TEST(ConsoleSetupTest, TextIsWrappedAtBlanksToTheWidth) {
  const struct {
    const char* text;
    int width;
    std::vector<std::string> rows;
  } cases[] = {
      {"", 10, {""}},
      {"fits exactly", 12, {"fits exactly"}},
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 8, {"one two", "three"}},
      // Blanks at a break go; those that begin the text stay.
      {"  indented   words here", 11, {"  indented", "words here"}},
      // A word longer than a row is cut.
      {"abcdefghij kl", 4, {"abcd", "efgh", "ij", "kl"}},
      // Tabs are columns to the next multiple of eight.
      {"a\tb", 20, {"a       b"}},
      {"trailing blanks   ", 8, {"trailing", "blanks"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WrapText(c.text, c.width), c.rows) << "\"" << c.text << "\" in " << c.width;
  }
}

}  // namespace

// Window controls: messages set and read them quietly, the user's actions
// change them and tell the parent, and handles that are no live control are
// refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vexo/controls.h>
#include <vexo/host.h>
#include <vexo/surface.h>

extern "C" int controlsFromC(void);

namespace {

// Equality covers all four fields, so comparing whole vectors also checks how many notices came
// and in what order.
struct Notice {
  void* parent;
  int32_t id;
  uint32_t code;
  void* control;
  bool operator==(const Notice&) const = default;
};

// Each test gets its own parent window, and every notice the host sends is appended to notices.
// Controls created through make are destroyed in TearDown; a test that calls vxHostCreateControl
// directly must destroy the control itself.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = vxHostCreateWindow(200, 100);
    ASSERT_NE(parent, nullptr);
    vxHostSetControlNotifyHandler(&record, this);
  }
  void TearDown() override {
    vxHostSetControlNotifyHandler(nullptr, nullptr);
    // A handle in made may already be dead, as in EndedControlsAreRefused; destroying it again is
    // refused, and the result is ignored here.
    for (void* control : made) vxHostDestroyControl(control);
    vxHostDestroyWindow(parent);
  }
  void* make(int32_t kind, int32_t id) {
    void* control = vxHostCreateControl(parent, kind, id, 80, 20);
    if (control) made.push_back(control);
    return control;
  }
  static VXWORD send(void* control, uint32_t message, VXWORD a = 0, const char* b = nullptr) {
    return vxSendControlMessage(control, message, a, reinterpret_cast<VXWORD>(b));
  }
  // A null word becomes "(null)", so a missing text cannot pass for an empty one.
  static std::string text(VXWORD word) {
    auto* got = reinterpret_cast<const char*>(word);
    return got ? got : "(null)";
  }
  static void record(void* context, void* parent, int32_t id, uint32_t code, void* control) {
    static_cast<Controls*>(context)->notices.push_back({parent, id, code, control});
  }

  void* parent = nullptr;
  std::vector<void*> made;
  std::vector<Notice> notices;
};

TEST_F(Controls, CheckBoxIsSetQuietlyAndClickedLoudly) {
  void* box = make(VX_CTL_CHECKBOX, 7);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(vxHostControlKind(box), VX_CTL_CHECKBOX);
  int32_t width = 0, height = 0;
  EXPECT_EQ(vxHostWindowSize(box, &width, &height), 1);  // a window of its own
  EXPECT_EQ(width, 80);
  EXPECT_EQ(send(box, VX_CM_GETCHECK), 0);
  // The value 5 is kept as plain 1, and the click below then toggles it to 0.
  EXPECT_EQ(send(box, VX_CM_SETCHECK, 5), 0);
  EXPECT_EQ(send(box, VX_CM_GETCHECK), 1);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(vxHostClickControl(box), 1);
  EXPECT_EQ(send(box, VX_CM_GETCHECK), 0);
  EXPECT_EQ(notices, (std::vector<Notice>{{parent, 7, VX_CN_CLICKED, box}}));
  EXPECT_EQ(send(box, VX_CM_SETTEXT, 0, "Caption"), 1);
  EXPECT_EQ(text(send(box, VX_CM_GETTEXT)), "Caption");
}

// Needs no fixture, since the C function makes and destroys its own windows; it returns 1 only
// when the click, the messages and both destroy calls succeed.
TEST(ControlsFromC, TheHeaderServesACProgram) { EXPECT_EQ(controlsFromC(), 1); }

TEST_F(Controls, EditTakesTypedText) {
  void* edit = make(VX_CTL_EDIT, 3);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(text(send(edit, VX_CM_GETTEXT)), "");
  EXPECT_EQ(send(edit, VX_CM_SETTEXT, 0, "42"), 1);
  EXPECT_EQ(text(send(edit, VX_CM_GETTEXT)), "42");
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(vxHostTypeIntoControl(edit, "43"), 1);
  EXPECT_EQ(text(send(edit, VX_CM_GETTEXT)), "43");
  // A null text empties the field.
  EXPECT_EQ(send(edit, VX_CM_SETTEXT, 0, nullptr), 1);
  EXPECT_EQ(text(send(edit, VX_CM_GETTEXT)), "");
  // Checked last, so it also shows that the null SETTEXT after the typing sent no notice: two sets
  // and one typed text give one entry.
  EXPECT_EQ(notices, (std::vector<Notice>{{parent, 3, VX_CN_CHANGE, edit}}));
}

// A combo box shows the chosen item's text; a list box has no text.
TEST_F(Controls, ListsHoldItemsAndASelection) {
  // The kind doubles as the control id, so the expected notice can name it; clearing notices lets
  // the second pass start from empty.
  for (int32_t kind : {VX_CTL_LISTBOX, VX_CTL_COMBOBOX}) {
    notices.clear();
    void* list = make(kind, kind);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(send(list, VX_CM_GETCURSEL), -1);
    // ADDSTRING answers with the new item's index, here 0 and then 1.
    EXPECT_EQ(send(list, VX_CM_ADDSTRING, 0, "Red"), 0);
    EXPECT_EQ(send(list, VX_CM_ADDSTRING, 0, "Green"), 1);
    EXPECT_EQ(send(list, VX_CM_GETCOUNT), 2);
    EXPECT_EQ(text(send(list, VX_CM_GETITEMTEXT, 1)), "Green");
    // With two items, index 2 is past the end and yields a null text, not VX_CTL_ERROR.
    EXPECT_EQ(send(list, VX_CM_GETITEMTEXT, 2), 0);
    EXPECT_EQ(send(list, VX_CM_SETCURSEL, 1), 1);
    // The refused index leaves the earlier selection, 1, in place.
    EXPECT_EQ(send(list, VX_CM_SETCURSEL, 2), VX_CTL_ERROR);
    EXPECT_EQ(send(list, VX_CM_GETCURSEL), 1);
    EXPECT_EQ(vxHostChooseControlItem(list, 5), 0);
    // The user cannot choose -1, whereas SETCURSEL accepts it further down as the way to clear the
    // selection.
    EXPECT_EQ(vxHostChooseControlItem(list, -1), 0);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(vxHostChooseControlItem(list, 0), 1);
    EXPECT_EQ(send(list, VX_CM_GETCURSEL), 0);
    EXPECT_EQ(notices, (std::vector<Notice>{{parent, kind, VX_CN_SELCHANGE, list}}));
    if (kind == VX_CTL_COMBOBOX)
      EXPECT_EQ(text(send(list, VX_CM_GETTEXT)), "Red");
    else
      EXPECT_EQ(send(list, VX_CM_GETTEXT), VX_CTL_ERROR);
    EXPECT_EQ(send(list, VX_CM_SETCURSEL, -1), -1);
    EXPECT_EQ(send(list, VX_CM_GETCURSEL), -1);
    EXPECT_EQ(send(list, VX_CM_RESETCONTENT), 0);
    EXPECT_EQ(send(list, VX_CM_GETCOUNT), 0);
  }
}

// Refusals come in two forms: a message answers VX_CTL_ERROR, while a user action answers 0 and
// sends no notice.
TEST_F(Controls, WhatAControlDoesNotTakeIsRefused) {
  void* box = make(VX_CTL_CHECKBOX, 1);
  void* edit = make(VX_CTL_EDIT, 2);
  void* list = make(VX_CTL_LISTBOX, 3);
  EXPECT_EQ(send(box, VX_CM_ADDSTRING, 0, "x"), VX_CTL_ERROR);
  EXPECT_EQ(send(edit, VX_CM_GETCHECK), VX_CTL_ERROR);
  EXPECT_EQ(send(list, VX_CM_SETTEXT, 0, "x"), VX_CTL_ERROR);
  EXPECT_EQ(send(edit, 999), VX_CTL_ERROR);
  EXPECT_EQ(vxHostClickControl(edit), 0);
  EXPECT_EQ(vxHostTypeIntoControl(box, "x"), 0);
  EXPECT_EQ(vxHostChooseControlItem(edit, 0), 0);
  EXPECT_TRUE(notices.empty());

  // Not controls: a plain window, a null, a kind we do not know, a dead parent.
  EXPECT_EQ(vxHostControlKind(parent), 0);
  EXPECT_EQ(send(parent, VX_CM_GETTEXT), VX_CTL_ERROR);
  EXPECT_EQ(send(nullptr, VX_CM_GETTEXT), VX_CTL_ERROR);
  EXPECT_EQ(vxHostCreateControl(parent, 9, 1, 10, 10), nullptr);
  EXPECT_EQ(vxHostCreateControl(nullptr, VX_CTL_EDIT, 1, 10, 10), nullptr);
  // A width of 0 is refused even though the kind and the parent are valid.
  EXPECT_EQ(vxHostCreateControl(parent, VX_CTL_EDIT, 1, 0, 10), nullptr);
}

// A control's window destroyed directly takes its control with it; a
// destroyed control's handle is refused.
TEST_F(Controls, EndedControlsAreRefused) {
  void* edit = make(VX_CTL_EDIT, 1);
  send(edit, VX_CM_SETTEXT, 0, "held");
  EXPECT_EQ(vxHostDestroyWindow(edit), 1);
  EXPECT_EQ(vxHostControlKind(edit), 0);
  EXPECT_EQ(vxHostTypeIntoControl(edit, "x"), 0);
  // Created without make, so the test itself destroys it; the second destroy must answer 0.
  void* list = vxHostCreateControl(parent, VX_CTL_LISTBOX, 2, 10, 10);
  send(list, VX_CM_ADDSTRING, 0, "item");
  EXPECT_EQ(vxHostDestroyControl(list), 1);
  EXPECT_EQ(vxHostDestroyControl(list), 0);
  EXPECT_EQ(send(list, VX_CM_GETCOUNT), VX_CTL_ERROR);
}

// Out of memory anywhere: the control is not made, or the message fails
// and changes nothing; nothing leaks.
TEST_F(Controls, OutOfMemoryChangesNothing) {
  // Each round fails a later allocation. If the three calls made five allocations, rounds 1 to 5
  // would each lose one, and round 6 would leave the failure pending and end the loop after its
  // checks.
  for (uint64_t n = 1;; ++n) {
    vxAllocFailNth(n);
    void* combo = vxHostCreateControl(parent, VX_CTL_COMBOBOX, 1, 10, 10);
    // When the combo box was not made, both sends get a null handle and answer VX_CTL_ERROR, so
    // the round still runs through.
    VXWORD added = send(combo, VX_CM_ADDSTRING, 0, "item");
    VXWORD set = send(combo, VX_CM_SETTEXT, 0, "typed");
    // Read before the next line disarms the failure; disarming then lets the checks below run
    // without an injected failure.
    bool failed = vxAllocFailurePending() == 0;
    vxAllocFailNth(0);
    if (combo) {
      // The two messages are judged separately: if only ADDSTRING failed, the box must hold 0
      // items and still show "typed".
      EXPECT_EQ(send(combo, VX_CM_GETCOUNT), added == VX_CTL_ERROR ? 0 : 1);
      EXPECT_EQ(text(send(combo, VX_CM_GETTEXT)), set == 1 ? "typed" : "");
      vxHostDestroyControl(combo);
    }
    if (!failed) break;
  }
}

}  // namespace

// The design data a window is recreated from: the window's own settings and its
// controls in stored order, each with the settings of its kind.
// A host program fills a FormDesign (name, back colour) with one ControlDesign per
// control, in the order they are stacked, each with kind, name, place and size in twips
// and the settings of its kind; a user control names its registered type in userType.
// The Form is then built from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/props/property_store.h"

namespace host::forms {

enum class ControlKind { Timer, TextBox, Image, Label, User };
enum class Alignment { Left = 0, Right = 1, Center = 2 };

struct FontDesign {
  std::string name = "Arial";
  double size = 8.25;  // points
  int weight = 400;
  bool italic = false, underline = false, strikethrough = false;
  int charset = 0;
};

struct ControlDesign {
  ControlKind kind = ControlKind::Label;
  std::string name;
  int32_t left = 0, top = 0, width = 0, height = 0;  // twips
  bool visible = true;
  bool enabled = true;
  std::string text;                // text box text, label caption
  std::vector<uint8_t> picture;    // image: file bytes
  int32_t interval = 0;            // timer, ms
  Alignment alignment = Alignment::Left;
  FontDesign font;
  uint32_t backColor = 0x8000000F, foreColor = 0x80000012;
  int backStyle = 1;               // label: 1 opaque
  std::string userType;            // user control: registered type name
  props::PropertyStore properties; // user control: its stored settings
};

struct FormDesign {
  std::string name, caption;
  int32_t width = 0, height = 0;  // design client size, twips
  uint32_t backColor = 0x8000000F;
  std::vector<ControlDesign> controls;
};

}  // namespace host::forms

/*
 * Builds the design of the UmbrexSS window from data linked into the program. Each embedded
 * picture is copied into a byte vector from its start and end symbols. Small builders fill a
 * ControlDesign for each kind of control. UmbrexSSDesign lists the controls with their stored
 * positions, sizes and settings. The animation control gets the scene GIF in its stored form,
 * together with the timing constants in SceneTiming.
 */
#include "app/scene.h"

extern "C" {
// Each asset is given by its first byte and the byte past its last, so the pair works as an
// iterator range.
extern const uint8_t umbrex_asset_scene_gif[], umbrex_asset_scene_gif_end[];
extern const uint8_t umbrex_asset_image1_bmp[], umbrex_asset_image1_bmp_end[];
extern const uint8_t umbrex_asset_image2_jpg[], umbrex_asset_image2_jpg_end[];
}

namespace umbrex {

using namespace host::forms;

// Each call copies the whole range into a new vector, so callers own and may change what they get.
std::vector<uint8_t> SceneGif() { return {umbrex_asset_scene_gif, umbrex_asset_scene_gif_end}; }
std::vector<uint8_t> Image1Bmp() { return {umbrex_asset_image1_bmp, umbrex_asset_image1_bmp_end}; }
std::vector<uint8_t> Image2Jpg() { return {umbrex_asset_image2_jpg, umbrex_asset_image2_jpg_end}; }

namespace {

// Only position and interval are set; a timer's size keeps its default.
ControlDesign Timer(const char* name, int32_t left, int32_t top, int32_t interval) {
  ControlDesign d;
  d.kind = ControlKind::Timer;
  d.name = name;
  d.left = left;
  d.top = top;
  d.interval = interval;
  return d;
}

ControlDesign TextBox(const char* name, int32_t left, int32_t top, int32_t width, int32_t height) {
  ControlDesign d;
  d.kind = ControlKind::TextBox;
  d.name = name;
  d.left = left, d.top = top, d.width = width, d.height = height;
  return d;
}

ControlDesign Image(const char* name, int32_t left, int32_t top, int32_t width, int32_t height,
                    std::vector<uint8_t> picture, bool visible) {
  ControlDesign d;
  d.kind = ControlKind::Image;
  d.name = name;
  d.left = left, d.top = top, d.width = width, d.height = height;
  d.picture = std::move(picture);
  d.visible = visible;
  return d;
}

// Every label gets the same black background, light text and font; only its place and alignment
// differ.
ControlDesign Label(const char* name, int32_t left, int32_t top, int32_t width, int32_t height, Alignment a) {
  ControlDesign d;
  d.kind = ControlKind::Label;
  d.name = name;
  d.left = left, d.top = top, d.width = width, d.height = height;
  d.alignment = a;
  d.backColor = 0x000000;
  d.foreColor = 0xE0E0E0;
  d.font = FontDesign{"Arial", 19.8, 400, false, false, false, 178};
  return d;
}

// A user control is known by its type name, and its settings go in as named properties instead of
// design fields.
ControlDesign AniGif(const char* name, int32_t left, int32_t top, int32_t width, int32_t height) {
  ControlDesign d;
  d.kind = ControlKind::User;
  d.userType = "ucAniGIF";
  d.name = name;
  d.left = left, d.top = top, d.width = width, d.height = height;
  // The stream as stored: its bytes followed by two zero bytes, positions 1 .. n + 2.
  host::props::ByteArray gif;
  gif.lowerBound = 1;
  // The bytes are copied from the embedded GIF, then the two zero bytes of the stored form are
  // appended.
  gif.bytes = SceneGif();
  gif.bytes.push_back(0);
  gif.bytes.push_back(0);
  auto& p = d.properties;
  p.write("_ExtentX", int32_t{10562});
  p.write("_ExtentY", int32_t{5948});
  p.write("GIF", gif);
  // The write overload follows the argument's type: Delay is written as 16 bits and the other two
  // settings as 32 bits.
  p.write("Delay", int16_t{SceneTiming::minFrameDelayMs});
  p.write("DelayLoad", int32_t{SceneTiming::delayLoad});
  p.write("StepDelay", int32_t{SceneTiming::steppedDelayMs});
  return d;
}

}  // namespace

FormDesign UmbrexSSDesign() {
  FormDesign f;
  f.name = "UmbrexSS";
  f.caption = "UmbrexSS";
  f.width = 9876;
  f.height = 9732;
  f.backColor = 0x000000;  // what shows where nothing else lies
  // Image1 starts hidden, and its negative left edge places it partly past the window's left side.
  f.controls = {
      Timer("Timer2", 3240, 6720, 1000),
      TextBox("Text1", 4680, 9000, 75, 195),
      Image("Image2", 7080, 3240, 1236, 1908, Image2Jpg(), true),
      Image("Image1", -120, 5640, 8532, 4332, Image1Bmp(), false),
      Label("Label1", 1560, 5520, 2300, 500, Alignment::Right),
      Label("Label2", 3960, 5520, 2300, 500, Alignment::Center),
      AniGif("ucAniGIF1", 0, 0, 5988, 3372),
  };
  return f;
}

}  // namespace umbrex

// Compositing and painting, checked on the presented screen.
#include <algorithm>
#include <cmath>

#include "anigif_fixture.h"

namespace anigif_test {
namespace {

TEST(Compose, DisposalOneBuildsUpWithoutMask) {
  auto b = GifBuilder().header("GIF89a", 4, 3, 2, kColors)
               .gce(1).image(0, 0, 4, 3, Idx({"RRRR", "RRRR", "RRRR"}))
               .gce(1).image(1, 1, 2, 1, Idx({"GG"}))
               .gce(0).image(3, 2, 1, 1, Idx({"B"})).trailer().bytes;
  Stopped s(b);
  EXPECT_EQ(Inside(s.gif).canvas.hMaskBitmap, nullptr);
  s.step();
  s.step();
  EXPECT_EQ(s.show(5, 3), (std::vector<std::string>{"RRRR.", "RGGR.", "RRRB."}));
}

TEST(Compose, NoTransparencyAndASmallFrameOneShowsBlackWhereNothingWasDrawn) {
  auto b = GifBuilder().header("GIF89a", 4, 2, 2, kColors)
               .gce(1).image(0, 0, 2, 2, Idx({"RR", "RR"}))
               .gce(1).image(2, 1, 2, 1, Idx({"GG"})).trailer().bytes;
  Stopped s(b);
  EXPECT_EQ(s.show(4, 2), (std::vector<std::string>{"RRKK", "RRKK"}));
}

TEST(Compose, DisposalTwoClearsToTransparent) {
  auto b = GifBuilder().header("GIF89a", 4, 4, 2, kColors)
               .gce(1).image(0, 0, 4, 4, Idx({"RRRR", "RRRR", "RRRR", "RRRR"}))
               .gce(2).image(0, 0, 2, 2, Idx({"GG", "GG"}))
               .gce(1).image(3, 3, 1, 1, Idx({"B"})).trailer().bytes;
  Stopped s(b);
  s.step();
  EXPECT_EQ(s.show(4, 4), (std::vector<std::string>{"GGRR", "GGRR", "RRRR", "RRRR"}));
  s.step();
  EXPECT_EQ(s.show(4, 4), (std::vector<std::string>{"..RR", "..RR", "RRRR", "RRRB"}));
}

// A restore-to-previous frame at a left edge that is not a multiple of 8: the mask bits
// that share its bytes keep their values, and its area comes back exactly.
TEST(Compose, DisposalThreeRestoresImageAndMaskExactly) {
  auto b = GifBuilder().header("GIF89a", 12, 2, 2, kColors)
               .gce(1, 0, 0).image(0, 0, 12, 2, Idx({"RKRKRKRKRKRK", "KRKRKRKRKRKR"}))
               .gce(3).image(5, 0, 6, 2, Idx({"GGGGGG", "BBBBBB"}))
               .gce(1, 0, 0).image(0, 0, 1, 1, Idx({"K"})).trailer().bytes;
  Stopped s(b);
  const auto before = s.show(12, 2);
  EXPECT_EQ(before, (std::vector<std::string>{"R.R.R.R.R.R.", ".R.R.R.R.R.R"}));
  s.step();
  EXPECT_EQ(s.show(12, 2), (std::vector<std::string>{"R.R.RGGGGGG.", ".R.R.BBBBBBR"}));
  s.step();
  EXPECT_EQ(s.show(12, 2), before);
}

// A frame with no width but some height that restores to previous saves and restores
// nothing (the sanitizer build catches a save buffer that was never sized).
TEST(Compose, AnEmptyFrameRestoringToPreviousLeavesTheCanvas) {
  auto b = GifBuilder().header("GIF89a", 4, 1, 2, kColors)
               .gce(1, 0, 0).image(0, 0, 4, 1, Idx({"RRRR"}))
               .gce(3).image(0, 0, 0, 5, {})
               .gce(1).image(1, 0, 1, 1, Idx({"G"})).trailer().bytes;
  Stopped s(b);
  s.step();
  EXPECT_EQ(s.show(5, 1)[0], "RRRR.");
  s.step();
  EXPECT_EQ(s.show(5, 1)[0], "RGRR.");
}

TEST(Compose, EveryLoopStartsFromAClearCanvasAndRepaintsAreIdempotent) {
  auto b = GifBuilder().header("GIF89a", 3, 1, 2, kColors)
               .gce(1, 0, 0).image(0, 0, 3, 1, Idx({"RKK"}))
               .gce(1, 0, 0).image(0, 0, 3, 1, Idx({"KGK"}))
               .gce(1, 0, 0).image(0, 0, 3, 1, Idx({"KKB"})).trailer().bytes;
  Stopped s(b);
  EXPECT_EQ(s.show(3, 1)[0], "R..");
  s.step();
  s.step();
  EXPECT_EQ(s.show(3, 1)[0], "RGB");
  s.gif->Refresh();
  s.gif->Refresh();
  EXPECT_EQ(s.show(3, 1)[0], "RGB");
  s.step();  // wraps to frame 1
  EXPECT_EQ(s.show(3, 1)[0], "R..");
}

// Frames drawn on the right, mirrored while a frame in the middle is on show, with a
// mask whose rows end inside a byte: the wrap to frame 1 clears where the earlier
// frames went, mask included.
TEST(Compose, ALoopMirroredHalfwayStartsFromAClearCanvas) {
  auto b = GifBuilder().header("GIF89a", 12, 2, 2, kColors)
               .gce(1, 0, 0).image(10, 0, 1, 1, Idx({"R"}))
               .gce(1).image(11, 1, 1, 1, Idx({"G"}))
               .gce(1).image(5, 0, 2, 1, Idx({"BB"})).trailer().bytes;
  Stopped s(b, 14, 2);
  ASSERT_NE(Inside(s.gif).canvas.hMaskBitmap, nullptr);
  s.step();
  s.step();
  EXPECT_EQ(s.show(13, 2), (std::vector<std::string>{".....BB...R..", "...........G."}));
  s.gif->Mirrored(1);
  EXPECT_EQ(s.show(13, 2), (std::vector<std::string>{".R...BB......", "G............"}));
  s.step();  // frame 1 again
  EXPECT_EQ(s.show(13, 2), (std::vector<std::string>{".R...........", "............."}));
  s.gif->Mirrored(2);  // from 1 to 2: both ways
  EXPECT_EQ(s.show(13, 2), (std::vector<std::string>{".............", "..........R.."}));
}

TEST(Paint, DirectPathOverAFilledBackground) {
  // All frames dispose to background: no canvas, frames drawn straight from the strip.
  auto b = GifBuilder().header("GIF89a", 3, 1, 2, kColors)
               .gce(2, 0, 0).image(0, 0, 3, 1, Idx({"RKG"}))
               .gce(2).image(0, 0, 3, 1, Idx({"RKG"})).trailer().bytes;
  Stopped s(b);
  ASSERT_EQ(Inside(s.gif).canvas.hBitmap, nullptr);
  EXPECT_EQ(s.show(4, 1)[0], "R.G.");
  s.gif->BackColor(0x00FFFF);  // yellow, 0x00BBGGRR
  s.gif->BackStyle(1);
  s.gif->Refresh();
  EXPECT_EQ(s.show(4, 1)[0], "RYG.") << "the fill covers the scaled logical screen only";
  // The next frame shares the table and is opaque: index 0 shows black, not the fill.
  s.step();
  EXPECT_EQ(s.show(4, 1)[0], "RKG.");
}

// A frame whose two-colour table leaves indices 2 and 3 undefined, after a frame that
// loaded yellow at index 3: undefined indices draw black, directly or through the canvas.
TEST(Paint, IndicesBeyondTheFramesTableDrawBlack) {
  const std::vector<uint32_t> yellowAt3 = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00};
  struct Case { const char* what; int disposal; int transparent; const char* want; } cases[] = {
      {"direct path, opaque", 2, -1, "KWK."},
      {"direct path, transparent index 1", 2, 1, "K.K."},
      {"through the canvas, opaque", 1, -1, "KWK."},
      {"through the canvas, transparent index 1", 1, 1, "KYK."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = GifBuilder().header("GIF89a", 3, 1, 1, {0x000000, 0xFFFFFF})
                 .gce(c.disposal).image(0, 0, 3, 1, {3, 3, 3}, 2, yellowAt3)
                 .gce(c.disposal, 0, c.transparent).image(0, 0, 3, 1, {0, 1, 3}).trailer().bytes;
    Stopped s(b);
    EXPECT_EQ(s.show(4, 1)[0], "YYY.");
    s.step();
    EXPECT_EQ(s.show(4, 1)[0], c.want);
    s.step();
    s.step();  // both loaded again, the other way round
    EXPECT_EQ(s.show(4, 1)[0], c.want);
  }
}

TEST(Paint, StretchTable) {
  struct Case { int mode; bool autoSize; int cw, ch; float sx, sy; int ww, wh; } cases[] = {
      {0, false, 40, 30, 1, 1, 40, 30},
      {1, false, 40, 30, 3, 3, 40, 30},      // min(4, 3)
      {1, true, 40, 30, 3, 3, 30, 30},
      {2, false, 40, 30, 4, 3, 40, 30},
      {2, true, 40, 30, 4, 3, 40, 30},
      {3, false, 40, 30, 1, 1, 40, 30},      // larger both ways: scale 1
      {3, false, 40, 5, 0.5f, 0.5f, 40, 5},  // smaller one way: the smaller ratio
      {3, true, 40, 5, 0.5f, 0.5f, 5, 5},
      {4, true, 40, 30, 1, 1, 10, 10},
  };
  // One red frame, drawn straight from its pixels at the layout's scale: the box of red
  // on screen is 10 pixels times the scale each way.
  auto b = GifBuilder().header("GIF89a", 10, 10, 2, kColors).solid(0, 0, 10, 10, 1).trailer().bytes;
  for (const auto& c : cases) {
    SCOPED_TRACE("Stretch " + std::to_string(c.mode) + (c.autoSize ? " AutoSize" : ""));
    Host h(c.cw, c.ch);
    h.gif->Stretch(c.mode);
    h.gif->AutoSize(c.autoSize);
    ASSERT_EQ(h.load(b), 1);
    h.form->processPendingMessages();
    int left = 200, top = 150, right = 0, bottom = 0;
    const auto shown = h.rows(0, 0, 200, 150, kLegend);
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x)
        if (shown[size_t(y)][size_t(x)] == 'R') {
          left = std::min(left, x), right = std::max(right, x + 1);
          top = std::min(top, y), bottom = std::max(bottom, y + 1);
        }
    EXPECT_EQ(right - left, std::lround(10 * c.sx));
    EXPECT_EQ(bottom - top, std::lround(10 * c.sy));
    // The control takes the size the layout wants.
    EXPECT_EQ(std::lround(h.gif->ScaleWidth()), c.ww);
    EXPECT_EQ(std::lround(h.gif->ScaleHeight()), c.wh);
  }
}

TEST(Paint, CompositedPathStretchesTheCanvasOverTheWholeClient) {
  auto b = GifBuilder().header("GIF89a", 2, 1, 2, kColors).gce(1).image(0, 0, 2, 1, Idx({"RG"}))
               .gce(1).image(0, 0, 2, 1, Idx({"RG"})).trailer().bytes;
  Host h(8, 2);
  h.gif->DelayAnimation(0);
  ASSERT_EQ(h.load(b), 2);  // Stretch 1: scale min(4, 2) = 2, yet the canvas fills 8 x 2
  h.gif->Action(0);
  const auto r = h.rows(0, 0, 9, 2, kLegend);
  EXPECT_EQ(r[0].substr(0, 2), "RR");
  EXPECT_EQ(r[0].substr(6, 3), "GG.");
}

TEST(Paint, MirroringFlipsFramesWithinTheLogicalScreen) {
  auto b = GifBuilder().header("GIF89a", 4, 2, 2, kColors)
               .gce(1).image(0, 0, 4, 2, Idx({"RRRR", "RRRR"}))
               .gce(1).image(0, 0, 2, 1, Idx({"GB"})).trailer().bytes;
  Stopped s(b);
  s.step();
  EXPECT_EQ(s.show(4, 2), (std::vector<std::string>{"GBRR", "RRRR"}));
  s.gif->Mirrored(1);
  EXPECT_EQ(s.show(4, 2), (std::vector<std::string>{"RRBG", "RRRR"}));
  s.gif->Mirrored(3);  // from 1 to 3: only the vertical flip is applied
  EXPECT_EQ(s.show(4, 2), (std::vector<std::string>{"RRRR", "RRBG"}));
  s.gif->Mirrored(0);  // from 3 to 0: both ways
  EXPECT_EQ(s.show(4, 2), (std::vector<std::string>{"GBRR", "RRRR"}));
  EXPECT_EQ(s.gif->Action(), 2) << "a stopped control is left paused";
}

// A load released before its delayed decode leaves no mark behind: the next load, decoded
// whole at once, shows its frame 1 mirrored too.
TEST(Paint, ALoadReleasedBeforeItsDelayedDecodeLeavesTheNextOneMirrored) {
  auto b = GifBuilder().header("GIF89a", 4, 1, 2, kColors)
               .gce(1).image(0, 0, 4, 1, Idx({"RGBK"}))
               .gce(1).image(0, 0, 4, 1, Idx({"KKKK"})).trailer().bytes;
  Host h(12, 8);
  h.gif->Stretch(0);
  h.gif->Mirrored(1);
  ASSERT_EQ(h.load(b), 2);  // frame 2 waits for the delayed decode
  h.gif->DelayAnimation(0);
  ASSERT_EQ(h.load(b), 2);
  h.gif->Action(0);
  EXPECT_EQ(h.rows(0, 0, 4, 1, kLegend), (std::vector<std::string>{"KBGR"}));
}

// A mirroring changed during playback while the frame on show was drawn from its kept
// copy: the next frame is drawn over that frame, not over what the canvas held before.
TEST(Paint, AMirroringChangeKeepsTheCanvasOfTheFrameOnShow) {
  auto b = GifBuilder().header("GIF89a", 2, 2, 2, kColors)
               .gce(1, 10).image(0, 0, 2, 2, Idx({"RR", "RR"}))
               .gce(1, 10).image(0, 0, 1, 1, Idx({"G"}))
               .gce(1, 10).image(1, 1, 1, 1, Idx({"B"})).trailer().bytes;
  Host h(12, 8);
  h.gif->Stretch(0);
  h.gif->DelayAnimation(0);
  ASSERT_EQ(h.load(b), 3);
  h.loop.advance(300);  // round to frame 1 again, drawn from its copy
  ASSERT_EQ(h.gif->CurrentFrame(), 1);
  h.gif->Mirrored(2);
  h.loop.advance(100);
  ASSERT_EQ(h.gif->CurrentFrame(), 2);
  EXPECT_EQ(h.rows(0, 0, 2, 2, kLegend), (std::vector<std::string>{"RR", "GR"}));
}

TEST(Paint, OffsetsMoveTheDrawingAndRepaintWhileStopped) {
  auto b = GifBuilder().header("GIF89a", 2, 1, 2, kColors).gce(1).image(0, 0, 2, 1, Idx({"RG"}))
               .gce(1).image(0, 0, 2, 1, Idx({"RG"})).trailer().bytes;
  Stopped s(b, 6, 2);
  s.gif->OffsetX(2);
  s.gif->OffsetY(1);
  EXPECT_EQ(s.show(5, 2)[1], "..RG.");
  EXPECT_EQ(s.notices.back(), "OffsetY");
  const int presents = s.screen.presentCount();
  EXPECT_EQ(s.gif->OffsetX(), 2);
  EXPECT_EQ(s.screen.presentCount(), presents) << "reading never repaints";
}

// Offsets at the ends of the 32-bit range push the drawing off the control, stretched
// or not, directly or through the canvas, without arithmetic leaving 32 bits (the
// sanitizer build checks).
TEST(Paint, OffsetsAtTheEndsOfTheRange) {
  const auto direct = GifBuilder().header("GIF89a", 2, 1, 2, kColors).gce(2).image(1, 0, 1, 1, Idx({"R"}))
                          .gce(2).image(0, 0, 2, 1, Idx({"RG"})).trailer().bytes;
  const auto canvas = GifBuilder().header("GIF89a", 2, 1, 2, kColors).gce(1).image(1, 0, 1, 1, Idx({"R"}))
                          .gce(1).image(0, 0, 2, 1, Idx({"RG"})).trailer().bytes;
  for (const auto* stream : {&direct, &canvas})
    for (int stretch : {0, 2})
      for (int32_t offset : {INT32_MAX, INT32_MAX - 1, INT32_MIN, INT32_MIN + 1}) {
        SCOPED_TRACE(std::string(stream == &direct ? "direct" : "canvas") + ", Stretch " + std::to_string(stretch) +
                     ", offset " + std::to_string(offset));
        Stopped s(*stream, 6, 2);
        s.gif->Stretch(stretch);
        s.gif->BackStyle(1);
        s.gif->OffsetX(offset);
        s.gif->OffsetY(offset);
        s.gif->Refresh();
        for (const auto& row : s.show(6, 2)) EXPECT_EQ(row.find_first_of("RG"), std::string::npos) << row;
      }
}

TEST(Paint, DesignModeDrawsTheDottedOutline) {
  Host h(6, 4, /*runMode=*/false);
  h.gif->Refresh();
  // System colour 6, the window frame, is black in our table.
  EXPECT_EQ(h.rows(0, 0, 6, 4, kLegend), (std::vector<std::string>{"K.K.K.", ".....K", "K.....", ".K.K.K"}));
}

TEST(Paint, StretchSetterIgnoresItsCurrentValue) {
  auto b = GifBuilder().header("GIF89a", 2, 1, 2, kColors).gce(1).solid(0, 0, 2, 1, 1).gce(1).solid(0, 0, 2, 1, 2).trailer().bytes;
  Host h(8, 8);
  h.gif->AutoSize(true);
  h.gif->DelayAnimation(0);
  ASSERT_EQ(h.load(b), 2);
  const auto notices = h.notices.size();
  h.gif->Stretch(1);
  EXPECT_EQ(h.notices.size(), notices);
  h.gif->Stretch(7);
  EXPECT_EQ(h.gif->Stretch(), 1);
  h.gif->Stretch(2);
  EXPECT_EQ(h.gif->Stretch(), 2);
  EXPECT_TRUE(h.gif->AutoSize()) << "AutoSize kept";
  EXPECT_EQ(h.gif->Action(), 1) << "playback resumes after the resize";
}

// A playing control on a form of its own: `underneath` puts a label that draws nothing
// beneath the control, so that the form fills the background and the control paints
// over it the plain way.
struct Player {
  host::display::HeadlessDisplay screen{120, 72, 96};
  host::loop::VirtualClock clock;
  host::loop::MessageLoop loop{clock};
  std::unique_ptr<host::forms::Form> form;
  ucAniGIF* gif = nullptr;
  Player(const std::vector<uint8_t>& stream, bool underneath, int stretch, int offset, int backStyle) {
    ucAniGIF::Register();
    host::forms::FormDesign d;
    d.backColor = 0x00FF00FF;
    host::forms::ControlDesign label, c;
    label.kind = host::forms::ControlKind::Label;
    label.name = "Label1";
    label.backStyle = 0;
    label.width = 120 * 15, label.height = 72 * 15;
    if (underneath) d.controls.push_back(label);
    c.kind = host::forms::ControlKind::User;
    c.userType = "ucAniGIF";
    c.name = "Anim";
    c.left = 7 * 15, c.top = 3 * 15, c.width = 100 * 15, c.height = 60 * 15;
    d.controls.push_back(c);
    form = std::make_unique<host::forms::Form>(d, screen, loop);
    form->onControlCreated = [this](host::forms::Control& ctl) {
      if (auto* s = dynamic_cast<host::forms::UserControlSite*>(&ctl)) gif = dynamic_cast<ucAniGIF*>(&s->instance());
    };
    form->load();
    gif->DelayAnimation(0);
    gif->SteppedDelay(10);
    gif->Stretch(stretch);
    gif->OffsetX(offset);
    gif->OffsetY(-offset);
    gif->BackStyle(backStyle);
    gif->BackColor(0x00336699);
    LoadBytes(*gif, stream);
  }
};

// Frames drawn again from their kept copies, only where they change, and over the form's
// colour in one pass, show on screen exactly what composing every frame afresh and
// repainting the whole control over a filled background shows; through loop wraps,
// mirroring and new colours.
TEST(Paint, KeptFramesRepaintedWhereTheyChangeShowWhatFullRepaintsShow) {
  const std::string dir = SharedDir() + "/corpus/";
  const std::vector<std::string> files = {
      UMBREX_SOURCE_DIR "/assets/scene.gif", dir + "blink/resources/animated-gif-with-offsets.gif",
      dir + "peterdn/gifs/animated_transparent_frame_restoreprev_loop.gif",
      dir + "peterdn/gifs/animated_transparent_frame_restorebackground_loop.gif",
      dir + "blink/resources/count-down-color-test.gif"};
  struct Layout {
    int stretch, offset, backStyle;
  } layouts[] = {{2, 0, 0}, {1, 0, 1}, {0, 5, 0}};
  const int64_t budget = ucAniGIF::keptFramesBudget;
  for (const auto& file : files) {
    const auto stream = ReadFile(file);
    if (stream.empty()) continue;  // the corpus is not there
    for (const Layout& l : layouts) {
      SCOPED_TRACE(file + ", Stretch " + std::to_string(l.stretch) + ", offset " + std::to_string(l.offset) +
                   ", BackStyle " + std::to_string(l.backStyle));
      ucAniGIF::keptFramesBudget = budget;
      Player kept(stream, false, l.stretch, l.offset, l.backStyle);
      ucAniGIF::keptFramesBudget = 0;
      Player afresh(stream, true, l.stretch, l.offset, l.backStyle);
      ASSERT_GT(kept.gif->FrameCount(), 1);
      const int ticks = std::min(3 * kept.gif->FrameCount(), 40);
      int differing = 0;
      for (int t = 0; t < ticks && differing == 0; ++t) {
        if (t == ticks / 2) {
          for (Player* p : {&kept, &afresh}) p->gif->Mirrored(1);
        } else if (t == ticks * 3 / 4) {
          for (Player* p : {&kept, &afresh}) {
            anigif::Array1<uint32_t> entries(0, {0x00FFFFFF, 0x00123456});
            p->gif->SetPalette(0, entries);
          }
        }
        ucAniGIF::keptFramesBudget = budget;
        kept.loop.advance(10);
        ucAniGIF::keptFramesBudget = 0;
        afresh.loop.advance(10);
        for (int y = 0; y < 72; ++y)
          for (int x = 0; x < 120; ++x)
            if (kept.screen.pixel(x, y) != afresh.screen.pixel(x, y) && differing++ == 0)
              ADD_FAILURE() << "tick " << t << ", frame " << kept.gif->CurrentFrame() << ": (" << x << ", " << y
                            << ") " << std::hex << kept.screen.pixel(x, y) << " against " << afresh.screen.pixel(x, y);
      }
    }
  }
  ucAniGIF::keptFramesBudget = budget;
}

}  // namespace
}  // namespace anigif_test

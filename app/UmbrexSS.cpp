#include "app/UmbrexSS.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "anigif/core/ucAniGIF.h"

namespace umbrex {

using namespace host::forms;

double LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  size_t j = i;
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
  while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
  return j > i ? std::strtod(text.substr(i, j - i).c_str(), nullptr) : 0.0;
}

std::string Format00(int value) {
  std::string s = std::to_string(value);
  return value >= 0 && value < 10 ? "0" + s : s;
}

namespace {
// Positions are computed on single-precision halves, each rounded to whole twips.
int32_t Twips(float v) { return int32_t(std::nearbyint(v)); }

// The clock's tick is aimed this far past the turn of a wall-clock second, and a tick up
// to kClockSlackMs past it counts as on time.
constexpr int kClockPhaseMs = 5;
constexpr int kClockSlackMs = 25;
constexpr int32_t kClockIntervalMs = 1000;
}  // namespace

UmbrexSS::UmbrexSS(Form& form, const host::loop::WallClock& wallClock) : form_(form), wallClock_(wallClock) {
  form_.onLoad = [this] { Form_Load(); };
  form_.onResize = [this] { Form_Resize(); };
  form_.onUnload = [this] { Form_Unload(); };
  form_.onKeyDown = [this](int&, int) { form_.end(); };
  form_.onControlCreated = [this](Control& c) { Bind(c); };
}

void UmbrexSS::FitSmallWindows() {
  form_.setMinimumClientSize(kSmallestScreenWidthPx, kSmallestScreenHeightPx, true);
}

void UmbrexSS::UseOwnAnimation(OwnAnimation own) {
  own_ = std::move(own);
  form_.onMouseMove = [this](int, int, float, float) { CountMouseMove(); };
  form_.onClick = [this] { form_.end(); };
}

void UmbrexSS::Bind(Control& c) {
  if (c.name() == "Timer2") {
    dynamic_cast<TimerControl&>(c).onTimer = [this] { Timer2_Timer(); };
  } else if (c.name() == "Text1") {
    auto& text1 = dynamic_cast<TextBox&>(c);
    text1.onKeyDown = [this](int&, int) { form_.unload(); };
    text1.onKeyPress = [this](int&) { form_.unload(); };
  } else if (c.name() == "Image1") {
    c.onMouseMove = [this](int, int, float, float) { CountMouseMove(); };
    if (own_.start) c.onClick = [this] { form_.end(); };
  } else if (own_.start && (c.name() == "Image2" || c.name() == "Label1" || c.name() == "Label2")) {
    c.onMouseMove = [this](int, int, float, float) { CountMouseMove(); };
    c.onClick = [this] { form_.end(); };
  } else if (c.name() == "ucAniGIF1") {
    if (auto* gif = dynamic_cast<anigif::ucAniGIF*>(&dynamic_cast<UserControlSite&>(c).instance())) {
      gif->MouseMove = [this](int16_t&, int16_t&, float&, float&) { CountMouseMove(); };
      gif->Click = [this] { form_.end(); };
    }
  }
}

void UmbrexSS::Form_Load() {
  auto& image1 = form_.get<Image>("Image1");
  image1.setVisible(false);
  if (wallClock_.now().day % 5 == 0) {
    CentreImage1();
    image1.setVisible(true);
  }
  // The first picture shows the time and the date, not empty labels until the clock's
  // first tick a second later; the tick keeps its own timing.
  ShowTimeAndDate();
  form_.processPendingMessages();
  if (form_.ended()) return;
  form_.display().showCursor(false);
  LayOut();
  // From the loop, once the window shows the scene: a large GIF takes seconds to load,
  // and the screen is covered meanwhile.
  if (own_.start) form_.loop().post(own_.start);
}

// The window has taken a new size: the start-up steps that place the controls run again
// for it. The day is not tested again and the pointer stays hidden.
void UmbrexSS::Form_Resize() {
  if (form_.get<Image>("Image1").visible()) CentreImage1();
  LayOut();
}

void UmbrexSS::CentreImage1() {
  auto& image1 = form_.get<Image>("Image1");
  image1.setLeft(Twips(float(form_.screenWidthTwips()) / 2.0f - float(image1.width()) / 2.0f));
  image1.setTop(Twips(float(form_.screenHeightTwips()) / 2.0f - float(image1.height()) / 2.0f));
}

void UmbrexSS::LayOut() {
  auto& image2 = form_.get<Image>("Image2");
  auto& label1 = form_.get<Label>("Label1");
  auto& label2 = form_.get<Label>("Label2");
  auto& site = form_.get<UserControlSite>("ucAniGIF1");
  image2.setTop(0);
  image2.setLeft(Twips(float(form_.screenWidthTwips()) / 2.0f - float(image2.width()) / 2.0f));
  label1.setLeft(image2.left() - label1.width());
  label1.setTop(400);
  label2.setLeft(image2.left() + image2.width());
  label2.setTop(400);
  form_.get<TextBox>("Text1").setTop(form_.screenHeightTwips() + 1000);
  if (own_.place) {
    own_.place();
    return;
  }
  site.setWidth(form_.screenWidthTwips());
  site.setHeight(form_.screenHeightTwips());
}

void UmbrexSS::Timer2_Timer() { KeepClockInPhase(ShowTimeAndDate()); }

// Returns the millisecond the time was read at.
int UmbrexSS::ShowTimeAndDate() {
  const auto t = wallClock_.now();
  form_.get<Label>("Label1").setCaption(Format00(t.hour) + ":" + Format00(t.minute) + ":" + Format00(t.second));
  const auto d = wallClock_.now();
  form_.get<Label>("Label2").setCaption(Format00(d.day) + "/" + Format00(d.month) + "/" + Format00(d.year));
  return t.millisecond;
}

// A clock that ticks once a second at some moment within the second shows each second
// up to a second late. The first tick comes one interval after start-up; from then on a
// tick that finds itself off the turn of the wall-clock second sets the next one just
// past the next turn, and the one after goes back to the plain interval. The wall clock
// and the timer's clock drift apart slowly, so this is rare once in phase.
void UmbrexSS::KeepClockInPhase(int millisecond) {
  auto& timer2 = form_.get<TimerControl>("Timer2");
  const int32_t next = millisecond <= kClockSlackMs ? kClockIntervalMs : 1000 - millisecond + kClockPhaseMs;
  if (timer2.interval() != next) timer2.setInterval(next);
}

void UmbrexSS::CountMouseMove() {
  auto& text1 = form_.get<TextBox>("Text1");
  const double count = LeadingNumber(text1.text()) + 1;
  text1.setText(std::to_string(int64_t(count)));
  if (LeadingNumber(text1.text()) > 5) form_.end();
}

void UmbrexSS::Form_Unload() {
  form_.display().showCursor(true);
  form_.processPendingMessages();
  form_.end();
}

}  // namespace umbrex

// plughost paint MODULE --out FILE.png [--size WxH] [--set "PIN=VALUE"]...
//                [--items "PIN=ITEMS"]... [--gdiplus] [--twin before|after]
// Starts the GUI part, applies the settings, opens the panel and paints it once into a
// transparent surface written as an RGBA PNG: a way to see a control without the host.
// On Windows the paint goes through the real GDI and GDI+ into a DIB section, twice (over
// black and over white, see platform/test_surface.h) so that the PNG is transparent where
// nothing was drawn, as the Linux one is.
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/test_surface.h"
#include "platform/win_gdiplus.h"
#include "plughost/cli_args.h"
#include "plughost/cli_paint.h"
#include "plughost/output_file.h"
#include "plughost/plughost.h"

namespace plughost {
namespace {

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// The row a setting names: a row number, or a name that only one row carries.
int RowOf(const Instance& inst, const std::string& pin) {
  long n = 0;
  if (ParseRowNumber(pin, &n)) {
    if (n < 0 || n >= static_cast<long>(inst.Rows().size())) Fail("no pin row " + pin);
    return static_cast<int>(n);
  }
  std::vector<int> rows;
  for (const PinRow& r : inst.Rows())
    if (r.name == pin) rows.push_back(r.row);
  if (rows.empty()) Fail("no pin named '" + pin + "'");
  if (rows.size() > 1)
    Fail("pin name '" + pin + "' names rows " + std::to_string(rows[0]) + " and " +
         std::to_string(rows[1]) + ": give the row number instead");
  return rows[0];
}

// "WxH" with both sides from 1 to 16384.
void ParseSize(const std::string& text, int* width, int* height) {
  const std::size_t x = text.find('x');
  auto side = [&](const std::string& s) {
    double v = 0;
    if (ParseDecimal(s, &v) != DecimalText::kNumber || v != std::floor(v) || v < 1 || v > 16384)
      Fail("bad --size '" + text + "': give WxH, each side 1 to 16384");
    return static_cast<int>(v);
  };
  if (x == std::string::npos) Fail("bad --size '" + text + "': give WxH, each side 1 to 16384");
  *width = side(text.substr(0, x));
  *height = side(text.substr(x + 1));
}

struct Setting {
  int row;
  double value;
  std::string text;
};

// Gives the item lists, starts the GUI part and applies the settings. The audio part is opened only for settings
// that reach it: opening runs the module's own set-up, which may touch files, and a picture
// needs none of it.
void SetUp(Instance& inst, const std::vector<std::pair<int, std::wstring>>& items,
           const std::vector<Setting>& settings) {
  for (const auto& [row, list] : items) inst.SetGuiPinItemList(row, list);
  bool audio_settings = false;
  for (const Setting& s : settings) audio_settings |= !inst.Rows()[s.row].is_gui();
  if (audio_settings) inst.Open();
  inst.StartGui();
  for (const Setting& s : settings) {
    const PinRow& r = inst.Rows()[s.row];
    if (r.is_gui()) {
      if (r.data_type == DT_STRING) inst.WriteGuiPinText(s.row, s.text);
      else if (r.data_type == DT_FLOAT32 || r.data_type == DT_FSAMPLE)
        inst.WriteGuiPinFloat(s.row, static_cast<float>(s.value));
      else inst.WriteGuiPinInt(s.row, static_cast<int32_t>(s.value));
    } else if (r.data_type == DT_STRING) {
      inst.SetText(s.row, s.text);
    } else {
      inst.Set(s.row, s.value);
    }
  }
  if (audio_settings) inst.RunBlocks(1);  // delivers the audio pins' settings
}

}  // namespace

int PaintCommand(int argc, char** argv) {
  if (argc < 3) Fail("paint needs a module name");
  const std::string module = argv[2];
  std::string out_path, size_text, twin;
  std::vector<std::string> sets, item_texts;
  bool host_gdiplus = false;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Fail("missing value after " + a);
      return argv[++i];
    };
    if (a == "--out") out_path = next();
    else if (a == "--size") size_text = next();
    else if (a == "--set") sets.push_back(next());
    else if (a == "--items") item_texts.push_back(next());
    else if (a == "--gdiplus") host_gdiplus = true;
    else if (a == "--twin") twin = next();
    else Fail("unknown option '" + a + "'");
  }
  if (!twin.empty() && twin != "before" && twin != "after")
    Fail("bad --twin '" + twin + "': give before or after");
  if (out_path.empty()) Fail("paint needs --out FILE.png");
  // Written beside its place and put there only once whole, as render's output is.
  OutputFile output("paint", out_path, "");
  // A module that read or wrote the picture's file (the cue's config.txt) would have it
  // replaced: it is given no file, and nothing is painted.
  KeepFromModules("output", out_path);
  int width = 0, height = 0;
  if (!size_text.empty()) ParseSize(size_text, &width, &height);

  std::string error;
  auto lib = Library::Load(module, &error);
  if (!lib) Fail(error);
  Instance inst(lib, Options{});
  if (!inst.ok()) Fail("module '" + module + "' made no audio part");
  if (!inst.has_gui()) Fail("module '" + module + "' has no GUI part to paint");

  std::vector<Setting> settings;
  for (const std::string& s : sets) {
    const std::size_t eq = s.find('=');
    if (eq == std::string::npos) Fail("--set needs PIN=VALUE, got '" + s + "'");
    const int row = RowOf(inst, s.substr(0, eq));
    const PinRow& r = inst.Rows()[row];
    Setting setting{row, 0, s.substr(eq + 1)};
    if (r.data_type != DT_STRING) setting.value = ParsePinSetting(r, setting.text).value;
    settings.push_back(setting);
  }

  // Item lists of choice pins, as a patch gives them (the kit's list text, e.g. "Low,Mid,High").
  std::vector<std::pair<int, std::wstring>> items;
  for (const std::string& s : item_texts) {
    const std::size_t eq = s.find('=');
    if (eq == std::string::npos) Fail("--items needs PIN=ITEMS, got '" + s + "'");
    const int row = RowOf(inst, s.substr(0, eq));
    if (inst.Rows()[row].data_type != DT_CHOICE || !inst.Rows()[row].is_gui())
      Fail("--items: pin '" + inst.Rows()[row].name + "' is no GUI choice pin");
    const std::string text = s.substr(eq + 1);
    items.emplace_back(row, std::wstring(text.begin(), text.end()));
  }

  // The twin is a second instance of the module with the same settings, whose panel opens
  // before or after this one's and closes again before the paint: the picture shows that a
  // control keeps drawing while another instance of it comes and goes.
  std::unique_ptr<Instance> other;
  if (!twin.empty()) other = std::make_unique<Instance>(lib, Options{});
  std::vector<Instance*> instances{&inst};
  if (other) instances.push_back(other.get());
  for (Instance* in : instances) SetUp(*in, items, settings);

  if (size_text.empty()) {
    if (!inst.HasDefaultSize()) Fail("module '" + module + "' asks for no panel size: give --size WxH");
    width = inst.DefaultSize().x;
    height = inst.DefaultSize().y;
    if (width < 1 || height < 1 || width > 16384 || height > 16384)
      Fail("module '" + module + "' asks for a panel of " + std::to_string(width) + "x" +
           std::to_string(height) + ": give --size WxH");
  }

  // A host whose other GDI+ controls are open has GDI+ running already; a control that
  // starts none of its own draws only in such a host.
  Gdiplus::GdiplusStartupInput startup_input;
  ULONG_PTR host_token = 0;
  if (host_gdiplus) Gdiplus::GdiplusStartup(&host_token, &startup_input, nullptr);

  for (Instance* in : instances) in->SetPanelSize(width, height);
  GuiPanelInfo panel = inst.Panel();
  GuiPanelInfo other_panel = other ? other->Panel() : GuiPanelInfo{};
  if (other && twin == "before") other->DispatchGui(GUI_OP_PANEL_OPEN, 0, 0, &other_panel);
  inst.DispatchGui(GUI_OP_PANEL_OPEN, 0, 0, &panel);
  if (other && twin == "after") other->DispatchGui(GUI_OP_PANEL_OPEN, 0, 0, &other_panel);
  if (other) other->DispatchGui(GUI_OP_PANEL_CLOSE, 0, 0, &other_panel);
#ifdef _WIN32
  platform::Surface over_black(width, height, 0xFF000000u), over_white(width, height, 0xFFFFFFFFu);
  if (!over_black.dc() || !over_white.dc()) Fail("cannot make a surface of " + std::to_string(width) + "x" + std::to_string(height));
  inst.Paint(over_black.dc());
  inst.Paint(over_white.dc());
#else
  platform::Surface surface(width, height);
  inst.Paint(surface.dc());
#endif
  inst.DispatchGui(GUI_OP_PANEL_CLOSE, 0, 0, &panel);
  if (host_gdiplus) Gdiplus::GdiplusShutdown(host_token);
  if (AnyFileClash()) Fail(FileClashes().front().Text());
#ifdef _WIN32
  const bool written = platform::WriteMattedPng(over_black, over_white, output.Stream());
#else
  const bool written = surface.WritePng(output.beside());
#endif
  if (!written) Fail("cannot write '" + out_path + "'");
  output.Commit();
  std::printf("wrote %s (%dx%d)\n", out_path.c_str(), width, height);
  return 0;
}

}  // namespace plughost

// plughost paint MODULE --out FILE.png [--size WxH] [--set "PIN=VALUE"]...
// Starts the GUI part, applies the settings, opens the panel and paints it once into a
// transparent surface written as an RGBA PNG: a way to see a control without the host.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/test_surface.h"
#include "plughost/cli_paint.h"
#include "plughost/plughost.h"

namespace plughost {
namespace {

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// The row a setting names: a row number, or a name that only one row carries.
int RowOf(const Instance& inst, const std::string& pin) {
  char* end = nullptr;
  const long n = std::strtol(pin.c_str(), &end, 10);
  if (!pin.empty() && *end == '\0') {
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
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || v < 1 || v > 16384)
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

}  // namespace

int PaintCommand(int argc, char** argv) {
  if (argc < 3) Fail("paint needs a module name");
  const std::string module = argv[2];
  std::string out_path, size_text;
  std::vector<std::string> sets;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Fail("missing value after " + a);
      return argv[++i];
    };
    if (a == "--out") out_path = next();
    else if (a == "--size") size_text = next();
    else if (a == "--set") sets.push_back(next());
    else Fail("unknown option '" + a + "'");
  }
  if (out_path.empty()) Fail("paint needs --out FILE.png");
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
    if (r.data_type != DT_STRING && !ParsePinValue(r, setting.text, &setting.value))
      Fail("bad value '" + setting.text + "' for pin '" + r.name + "'");
    settings.push_back(setting);
  }

  // The audio part is opened only for settings that reach it: opening runs the module's
  // own set-up, which may touch files, and a picture needs none of it.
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

  if (size_text.empty()) {
    if (!inst.HasDefaultSize()) Fail("module '" + module + "' asks for no panel size: give --size WxH");
    width = inst.DefaultSize().x;
    height = inst.DefaultSize().y;
    if (width < 1 || height < 1 || width > 16384 || height > 16384)
      Fail("module '" + module + "' asks for a panel of " + std::to_string(width) + "x" +
           std::to_string(height) + ": give --size WxH");
  }
  inst.SetPanelSize(width, height);
  GuiPanelInfo panel = inst.Panel();
  inst.DispatchGui(GUI_OP_PANEL_OPEN, 0, 0, &panel);
  platform::Surface surface(width, height);
  inst.Paint(surface.dc());
  inst.DispatchGui(GUI_OP_PANEL_CLOSE, 0, 0, &panel);
  if (!surface.WritePng(out_path)) Fail("cannot write '" + out_path + "'");
  std::printf("wrote %s (%dx%d)\n", out_path.c_str(), width, height);
  return 0;
}

}  // namespace plughost

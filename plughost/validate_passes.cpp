// The four passes: normal and hostile trials, the GUI pass, and the lifecycle pass of
// many instances and of instances opened and closed one after another.
#include <algorithm>
#include <cstring>

#include "plughost/validate_sweep.h"

namespace plughost::sweep {

void NormalPass(Sweep& sw, Pass pass, float rate, int32_t block) {
  const int trials = pass == Pass::kHostile ? 1 : sw.plan.normal_trials;
  for (int t = 0; t < trials; ++t) {
    Trial trial(sw, pass, rate, block, t);
    if (!trial.Create()) return;
    int64_t blocks = std::max<int64_t>(sw.plan.min_blocks, sw.plan.trial_samples / block);
    if (pass == Pass::kHostile) blocks = std::max<int64_t>(sw.plan.min_blocks, blocks / 2);
    // A host that changes the block size on the way does not lengthen the trial.
    const int64_t samples = blocks * block;
    for (int64_t b = 0; b < blocks && trial.samples_run() < samples; ++b) trial.RunBlock();
    trial.CloseAudio();
    trial.CloseGui();
  }
}

void GuiPass(Sweep& sw, float rate, int32_t block) {
  Trial trial(sw, Pass::kGui, rate, block, 0);
  if (!trial.Create() || !trial.instance()->has_gui()) return;
  Rng order(Mix(sw.options.seed ^ static_cast<uint64_t>(block) ^ HashText(sw.module)));
  const int blocks = sw.plan.gui_blocks;
  const int start_at = order.Below(3);
  const int close_at = blocks - order.Below(3);
  const bool gui_first = order.Chance(0.5);  // which part goes first at the end
  for (int b = 0; b < blocks; ++b) {
    if (b == start_at) trial.StartGui();
    if (b >= start_at && b < close_at) trial.GuiSteps(1 + order.Below(6));
    if (b == close_at && gui_first) trial.CloseGui();
    trial.RunBlock();
  }
  if (gui_first) {
    trial.CloseGui();
    trial.CloseAudio();
  } else {
    trial.CloseAudio();
    trial.GuiSteps(3);  // a GUI part that outlives its audio part
    trial.CloseGui();
  }
}

void LifecyclePass(Sweep& sw, float rate, const std::vector<int32_t>& blocks) {
  Rng rng(Mix(sw.options.seed ^ HashText(sw.module) ^ static_cast<uint64_t>(rate)));
  const int32_t block = rng.Pick(blocks);
  // Many instances alive at once, opened, run and closed in random order (fewer at the
  // high rates, where one instance may hold tens of megabytes).
  const int count = std::max(2, static_cast<int>(sw.plan.many_instances * std::min(1.0f, 48000.0f / rate)));
  std::vector<std::unique_ptr<Trial>> many;
  for (int i = 0; i < count; ++i) {
    auto t = std::make_unique<Trial>(sw, Pass::kLifecycle, rate, block, i);
    if (!t->Create()) return;
    many.push_back(std::move(t));
  }
  std::vector<int> open;
  for (int i = 0; i < static_cast<int>(many.size()); ++i)
    if (rng.Chance(0.85)) open.push_back(i);  // the rest are closed without ever opening
  for (int round = 0; round < 3; ++round)
    for (int i : open) {
      many[static_cast<std::size_t>(i)]->RunBlock();
      if (round == 1 && rng.Chance(0.3)) many[static_cast<std::size_t>(i)]->GuiSteps(2);
    }
  while (!many.empty()) {
    const std::size_t i = static_cast<std::size_t>(rng.Below(static_cast<int>(many.size())));
    if (rng.Chance(0.5)) {
      many[i]->CloseGui();
      many[i]->CloseAudio();
    } else {
      many[i]->CloseAudio();
      many[i]->CloseGui();
    }
    many.erase(many.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // One after another, as a patch is edited. Where an output points at records with a
  // library-wide counter, each instance loads a file, and the counter must go on from
  // where the instances before left it.
  const PinPlan* records = nullptr;
  for (const PinPlan& p : sw.pins)
    if (p.address_output && p.records.size() == 3) records = &p;
  int64_t highest = -1;
  for (int c = 0; c < sw.plan.open_close_cycles; ++c) {
    Trial t(sw, Pass::kLifecycle, rate, block, 1000 + c);
    if (!t.Create()) return;
    if (records && !sw.wav_names.empty()) {
      t.Open();
      t.LoadFirstFile(sw.wav_names[static_cast<std::size_t>(c) % sw.wav_names.size()]);
    }
    const int runs = records ? 2 : rng.Below(3);
    for (int b = 0; b < runs; ++b) t.RunBlock();
    if (records && t.instance()) {
      const float* out = t.instance()->Buffer(records->row.row);
      uint32_t bits = 0;
      if (out) std::memcpy(&bits, out, 4);
      const auto* table = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(bits));
      if (table) {
        sw.report->refused = RefusedRecords(*records, reinterpret_cast<uintptr_t>(table));
        if (!sw.report->refused.empty()) return;
      }
      const int words = static_cast<int>(records->records[0]);
      const int counter = static_cast<int>(records->records[1]);
      const int count = static_cast<int>(records->records[2]);
      int64_t mine = -1;
      for (int r = 0; table && r < count; ++r) {
        const int32_t v = table[r * words + counter];
        if (v < 0) continue;
        if (v <= highest)
          t.Flag(Check::kLibraryState, "record " + std::to_string(r) + " of a new instance has counter value " +
                                           std::to_string(v) + ", not above " + std::to_string(highest) +
                                           " that an earlier instance reached");
        mine = std::max<int64_t>(mine, v);
      }
      highest = std::max(highest, mine);
    }
    if (rng.Chance(0.5)) t.CloseAudio();
  }
}

}  // namespace plughost::sweep

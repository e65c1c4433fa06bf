/*
 * Runs several instances as one graph. Add creates each instance and routes its pin-state
 * announcements to OnAnnouncement. Wire records a WireState and recomputes the run order so that
 * sources run first. Open connects each wire's input just before its target opens. RunBlocks runs
 * every instance for one block in that order, and after each instance runs, copies its stream
 * outputs into the wires so that downstream instances read them sample by sample through
 * WireState::At. Every event a wire delivers is appended to forwards_. Add, Wire and SetBlockSize
 * throw once Open has run.
 */
#include "plughost/patch.h"

#include <algorithm>
#include <stdexcept>

namespace plughost {

struct Patch::WireState {
  Instance* from = nullptr;
  int out_row = 0;
  Instance* to = nullptr;
  int in_row = 0;
  int32_t data_type = DT_FSAMPLE;
  // What the source output held over its last block.
  int64_t block_start = 0;
  std::vector<float> values;
  float held = 0.0f;

  // Returns the source's sample at an absolute clock, or the last held value outside the captured
  // block. With block_start 1024 and 1024 values, clock 1030 reads values[6]; clock 1000 or 2048
  // returns held.
  float At(int64_t clock) const {
    const int64_t k = clock - block_start;
    if (k >= 0 && k < static_cast<int64_t>(values.size())) return values[static_cast<std::size_t>(k)];
    return held;
  }
};

Instance& Patch::Add(std::shared_ptr<Library> lib, Options options) {
  if (opened_) throw std::logic_error("Patch::Add after Open");
  instances_.push_back(std::make_unique<Instance>(std::move(lib), options));
  Instance* inst = instances_.back().get();
  inst->options().pin_state_hook = [this, inst](int row, const HostCall& call) {
    OnAnnouncement(inst, row, call);
  };
  // Until a wire exists the run order is the order of Add; each Wire rebuilds order_ from scratch.
  order_.push_back(inst);
  return *inst;
}

void Patch::Wire(Instance& from, int out_row, Instance& to, int in_row) {
  if (opened_) throw std::logic_error("Patch::Wire after Open");
  if (&from == &to) throw std::logic_error("a wire from an instance to itself");
  const auto& out_rows = from.Rows();
  const auto& in_rows = to.Rows();
  if (out_row < 0 || out_row >= static_cast<int>(out_rows.size()) || in_row < 0 ||
      in_row >= static_cast<int>(in_rows.size()))
    throw std::invalid_argument("wire: no such row");
  const PinRow& out = out_rows[out_row];
  const PinRow& in = in_rows[in_row];
  if (out.is_gui() || in.is_gui() || out.direction != DR_OUT || in.direction != DR_IN)
    throw std::invalid_argument("wire: an audio output must feed an audio input");
  if (out.data_type != in.data_type) throw std::invalid_argument("wire: datatypes differ");

  auto w = std::make_shared<WireState>();
  w->from = &from;
  w->out_row = out_row;
  w->to = &to;
  w->in_row = in_row;
  w->data_type = out.data_type;
  wires_.push_back(w);

  // Run order: every source before what it feeds, otherwise the order of Add.
  std::vector<Instance*> order;
  std::vector<Instance*> left;
  for (auto& i : instances_) left.push_back(i.get());
  while (!left.empty()) {
    // Picks the earliest-added instance whose sources have all been placed. With A, B, C added and
    // a wire C to A: B is placed, then C, then A.
    auto ready = std::find_if(left.begin(), left.end(), [&](Instance* cand) {
      for (auto& wire : wires_)
        if (wire->to == cand && std::find(left.begin(), left.end(), wire->from) != left.end())
          return false;
      return true;
    });
    if (ready == left.end()) {
      // The new wire is removed before throwing, so the wires and order_ stay as they were before
      // the call.
      wires_.pop_back();
      throw std::logic_error("wire: the patch would have a cycle");
    }
    order.push_back(*ready);
    left.erase(ready);
  }
  order_ = order;
}

void Patch::SetSampleRate(float rate) {
  sample_rate_ = rate;
  for (auto& i : instances_) i->SetSampleRate(rate);
}

void Patch::SetBlockSize(int32_t size) {
  if (opened_) throw std::logic_error("Patch::SetBlockSize after Open");
  block_size_ = size;
  for (auto& i : instances_) i->SetBlockSize(size);
}

void Patch::Connect(WireState& w) {
  const int32_t state = w.to->options().initial_event_state;
  if (w.data_type == DT_FSAMPLE) {
    // Finds the owning shared_ptr so that the stream callback keeps this WireState alive for as
    // long as the instance holds the callback.
    std::shared_ptr<WireState> keep;
    for (auto& s : wires_)
      if (s.get() == &w) keep = s;
    w.to->Stream(w.in_row, [keep](int64_t clock) { return keep->At(clock); }, 0, state);
    forwards_.push_back({w.to, w.in_row, 0, state, 0.0});
  } else {
    // Read here because Open connects an input only after every instance earlier in the order has
    // opened, so this is the value the source holds after its open.
    const double value = w.from->BoundValue(w.out_row);
    w.to->Set(w.in_row, value, 0, state);
    forwards_.push_back({w.to, w.in_row, 0, state, value});
  }
}

void Patch::Open() {
  if (opened_) return;
  opened_ = true;
  // Upstream first; an input is connected once its source has opened, so that it takes
  // the value the source holds after its open.
  for (Instance* i : order_) {
    for (auto& w : wires_)
      if (w->to == i) Connect(*w);
    i->Open();
  }
}

void Patch::ForwardTo(WireState& w, int64_t clock, int32_t state, double value) {
  if (w.data_type == DT_FSAMPLE) {
    std::shared_ptr<WireState> keep;
    for (auto& s : wires_)
      if (s.get() == &w) keep = s;
    w.to->Stream(w.in_row, [keep](int64_t c) { return keep->At(c); }, clock, state);
  } else {
    w.to->Set(w.in_row, value, clock, state);
  }
  forwards_.push_back({w.to, w.in_row, clock, state, value});
}

void Patch::OnAnnouncement(Instance* from, int row, const HostCall& call) {
  // The announced clock arrives in call.pointer and the announced state in call.value.
  const int64_t clock = static_cast<int64_t>(call.pointer);
  const int32_t state = static_cast<int32_t>(call.value);
  for (auto& w : wires_)
    if (w->from == from && w->out_row == row) ForwardTo(*w, clock, state, call.bound_value);
}

void Patch::CaptureBlock(Instance* from) {
  for (auto& w : wires_) {
    if (w->from != from || w->data_type != DT_FSAMPLE) continue;
    const std::vector<float>& all = from->Captured(w->out_row);
    // Keeps at most the last block_size_ captured samples. When nothing was captured, values is
    // emptied and held keeps the value from an earlier block.
    const std::size_t n = std::min<std::size_t>(all.size(), static_cast<std::size_t>(block_size_));
    w->values.assign(all.end() - static_cast<std::ptrdiff_t>(n), all.end());
    w->block_start = from->BlockStart();
    if (!w->values.empty()) w->held = w->values.back();
  }
}

void Patch::RunBlocks(int blocks) {
  if (!opened_) Open();
  for (int b = 0; b < blocks; ++b) {
    for (Instance* i : order_) {
      i->RunBlocks(1);
      CaptureBlock(i);
    }
    // Advances only after every instance has run the block, so all instances share one clock.
    clock_ += block_size_;
  }
}

void Patch::RunSamples(int64_t samples) {
  // Rounds up to whole blocks, treating a block size below 1 as 1. With block size 1024, 1000
  // samples run 1 block and 2049 samples run 3.
  const int64_t size = std::max<int32_t>(block_size_, 1);
  RunBlocks(static_cast<int>((samples + size - 1) / size));
}

}  // namespace plughost

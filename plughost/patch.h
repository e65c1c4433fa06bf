// Wires between instances of the stand-in host.
//
// A Patch owns several instances and the wires between them: an output row of one
// instance feeds an input row of another. Host policy for a patch:
// - All instances share one sample rate, block size and clock. Each block runs every
//   instance once, upstream first (wires give the order; instances without a wire
//   between them keep the order in which they were added). A cycle is refused.
// - A wired stream input carries, sample for sample, what its source output held in the
//   same block (a sleeping source holds its last value). The input follows its source
//   from the first block on: at clock 0 of that block it receives one event with the
//   source's value (for a choice, float or flag, the value its source holds after its
//   own open) and the state Options::initial_event_state, after the instance's own
//   initial events of Open and after what the source announced while it opened.
// - Every state a wired output announces (AUDIO_HOST_SET_PIN_STATE) reaches each input it
//   feeds as an event at the announced clock with the announced state. Since the source
//   has run its block first, an announcement at a clock is delivered before the
//   downstream instance processes that clock. A stream input takes its buffer from the
//   source; a choice, float or flag input takes the value the source's bound member held
//   at the moment of that announcement, so two announcements in one call (0 at a clock,
//   1 at the next) arrive as two values.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "plughost/plughost.h"

namespace plughost {

class Patch {
 public:
  Patch() = default;
  Patch(const Patch&) = delete;
  Patch& operator=(const Patch&) = delete;

  // A new instance owned by the patch.
  Instance& Add(std::shared_ptr<Library> lib, Options options = {});
  // `out_row` of `from` feeds `in_row` of `to`. Before Open; both rows of the same
  // datatype. Throws std::invalid_argument for rows that do not fit, std::logic_error
  // for a wire that closes a cycle.
  void Wire(Instance& from, int out_row, Instance& to, int in_row);

  // Set-up of every instance, before Open.
  void SetSampleRate(float rate);
  void SetBlockSize(int32_t size);

  // Opens every instance, upstream first.
  void Open();
  // Runs whole blocks (or enough blocks for the samples), every instance per block.
  void RunBlocks(int blocks);
  void RunSamples(int64_t samples);
  int64_t Clock() const { return clock_; }

  // One event a wire delivered (or queued for delivery).
  struct Forward {
    const Instance* to = nullptr;
    int row = 0;
    int64_t clock = 0;
    int32_t state = 0;
    double value = 0;  // the bound value (choice, float, flag) or the buffer value (stream)
  };
  const std::vector<Forward>& Forwards() const { return forwards_; }

  // Instances in the order they run.
  std::vector<Instance*> RunOrder() const { return order_; }

 private:
  struct WireState;
  void OnAnnouncement(Instance* from, int row, const HostCall& call);
  void ForwardTo(WireState& w, int64_t clock, int32_t state, double value);
  void Connect(WireState& w);
  void CaptureBlock(Instance* from);

  std::vector<std::unique_ptr<Instance>> instances_;
  std::vector<std::shared_ptr<WireState>> wires_;
  std::vector<Instance*> order_;
  std::vector<Forward> forwards_;
  float sample_rate_ = 44100.0f;
  int32_t block_size_ = 1024;
  int64_t clock_ = 0;
  bool opened_ = false;
};

}  // namespace plughost

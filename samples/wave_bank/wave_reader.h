// Reads one WAV file into one sample slot of the bank: the RIFF chunks, the format, the
// sample data through ConvertSamples, normalising, loop and play points from a "ZNlp" or
// "smpl" chunk, and the slot's record words and buffer.
//
// One read runs at a time in the library. The claim is loading_state, a library-wide
// word changed only by compare-and-swap and tied to one request by its ticket: the
// scheduler takes the idle library for a request (ScheduleLoad), the reader turns that
// claim into "running" on entry and back to idle on return, and the reload pin may
// cancel a claim whose read has not started. A request whose claim is gone (cancelled,
// or since given to another request) backs off: its read touches nothing.
#pragma once
#include <atomic>
#include <cstdint>

#include "samples/sample_link/sample_link.h"

struct LoadRequest {
  char* file_name = nullptr;               // FILE_ENTRY_CHARS; the path to read
  SampleLinkRecord* record = nullptr;      // the slot's record
  std::uint32_t* buffer_entry = nullptr;   // the slot's BUFF entry
  float norm_gain = 0.0f;                  // 0 (off), 1, 0.5, 0.25, 0.125, 0.0625
  float host_rate = 44100.0f;              // the host rate the bank took at open
  std::int32_t decimation = 1;             // N: 1, 2, 4, 8 or 16
  std::int32_t stereo = 1;                 // 0 mix a stereo file down, 1 keep both channels
  // The instance's tables, for the bank's GUI part; the reader does not use them.
  std::uint32_t* id_table = nullptr;
  std::uint32_t* buff_table = nullptr;
  SampleLinkRecord* info_table = nullptr;
  char* file_table = nullptr;
  // Set by ScheduleLoad: the claim this request holds on loading_state.
  std::uint32_t ticket = 0;
};

// ---------------------------------------------------------------------------------
// loading_state
//
// 0: idle. Otherwise negative: -(ticket * 4 + phase), phase 1 while a load is scheduled
// or handed to a GUI part and 2 while the reader runs (so with ticket 0 the words are
// the plain -1 and -2).

extern std::atomic<std::int32_t> loading_state;

constexpr std::int32_t LOADING_IDLE = 0;
constexpr std::int32_t LOAD_PHASE_SCHEDULED = 1;
constexpr std::int32_t LOAD_PHASE_RUNNING = 2;
constexpr std::uint32_t LOAD_TICKET_LIMIT = 1u << 29;  // tickets 1 .. LIMIT-1, cycling

constexpr std::int32_t LoadingWord(std::uint32_t ticket, std::int32_t phase) {
  return -static_cast<std::int32_t>(ticket * 4 + static_cast<std::uint32_t>(phase));
}
constexpr std::int32_t LoadPhase(std::int32_t state) {
  return state == LOADING_IDLE ? 0 : static_cast<std::int32_t>((0u - static_cast<std::uint32_t>(state)) & 3u);
}

// Takes the idle library for `request` and gives the request a fresh ticket. False, and
// nothing changed, when another load holds the library.
bool ScheduleLoad(LoadRequest* request);
// Frees a library whose scheduled load has not started (the reload pin). A running read
// keeps its claim. True when a claim was cancelled.
bool CancelScheduledLoad();

// Reads request->file_name into the slot. 0: the slot's buffer, BUFF entry and record
// words 0-3 and 5-10 hold the new sample; the caller then writes `version`. -1: the
// load failed: the FILE entry says EMPTY_SAMPLE_NAME, the slot's previous buffer is freed
// and its BUFF entry 0, the record untouched. -1 also when the request has lost its
// claim; then nothing at all is touched. loading_state is idle on every return but a
// back-off, which leaves it to the claim's holder.
int LoadWaveFile(LoadRequest* request);

// LoadWaveFile over any file: it must return 0 or -1, leave the library idle and the file
// closed, and on success keep every record word within the buffer it allocated.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "platform/low32.h"
#include "samples/wave_bank/wave_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* record = static_cast<SampleLinkRecord*>(platform::Low32Alloc(sizeof(SampleLinkRecord)));
  static auto* entry = static_cast<std::uint32_t*>(platform::Low32Alloc(sizeof(std::uint32_t)));
  static auto* name = static_cast<char*>(platform::Low32Alloc(FILE_ENTRY_CHARS));
  const fuzz::InputFile file(data, size, "C:\\fuzz\\input.wav");
  SetFileEntry(name, file.path());
  LoadRequest request;
  request.file_name = name;
  request.record = record;
  request.buffer_entry = entry;
  // The load settings follow the input's length, so every combination gets its turn.
  static const float kGains[] = {0.0f, 1.0f, 0.5f, 0.0625f};
  request.norm_gain = kGains[size % 4];
  request.decimation = 1 << (size / 4 % 5);
  request.stereo = static_cast<std::int32_t>(size / 20 % 2);
  request.host_rate = 44100.0f;
  if (!ScheduleLoad(&request)) std::abort();
  const int result = LoadWaveFile(&request);
  if (result != 0 && result != -1) std::abort();
  if (loading_state.load() != LOADING_IDLE) std::abort();
  if (platform::test::OpenMemoryFiles() != 0) std::abort();  // the reader closes what it opens
  if (result == 0) {
    // Every point lies within elements 0 to F of the left part.
    const std::uint64_t element = SplitMode(record->mode).int16_data ? 2 : 4;
    const std::uint64_t end = record->data + std::uint64_t{record->frames} * element;
    for (std::uint32_t point : {record->play_start, record->play_end, record->loop_start, record->loop_end})
      if (point < record->data || point > end) std::abort();
    if (record->data != *entry) std::abort();
  }
  return 0;
}

#include "samples/wave_bank/wave_reader.h"

#include <cstring>

#include "platform/low32.h"
#include "platform/win_files.h"
#include "samples/wave_bank/sample_conversion.h"

std::atomic<std::int32_t> loading_state{LOADING_IDLE};

namespace {

std::atomic<std::uint32_t> g_last_ticket{0};

std::uint32_t NewTicket() {
  std::uint32_t now = g_last_ticket.load(std::memory_order_relaxed);
  std::uint32_t next;
  do {
    next = now + 1 < LOAD_TICKET_LIMIT ? now + 1 : 1;
  } while (!g_last_ticket.compare_exchange_weak(now, next, std::memory_order_relaxed));
  return next;
}

constexpr std::uint32_t kReadError = 0xFFFFFFFFu;
// The 32-bit file calls reach no further than this; a larger file counts as this long.
constexpr std::uint64_t kFileReach = 0x7FFFFFFF;

// Chunk bodies: the bytes of their fields that the reader takes.
constexpr std::uint32_t kFmtBytes = 16;
constexpr std::uint32_t kZnlpBytes = 24;        // six signed words
constexpr std::uint32_t kSmplBytes = 36 + 24;   // header and the first loop

constexpr double kFullScale = 0.99998;

std::uint32_t U32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint16_t U16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
bool IsId(const unsigned char* id, const char (&name)[5]) { return std::memcmp(id, name, 4) == 0; }

std::uint32_t ReadFromFile(void* context, void* into, std::uint32_t count) {
  return _lread(*static_cast<HFILE*>(context), into, count);
}

// One call's working state: nothing of it outlives the call or is seen by another thread.
class WaveReader {
 public:
  explicit WaveReader(LoadRequest& request) : req_(request) {}
  ~WaveReader() {
    if (file_ != HFILE_ERROR) _lclose(file_);
    platform::Low32Free(work_);
  }

  int Run();

 private:
  struct ChunkHeader {
    unsigned char id[4];
    std::uint32_t size;
  };

  int Fail();
  bool Open();
  bool ReadExact(void* into, std::uint32_t count);
  bool Skip(std::uint64_t count);
  bool SkipPad(std::uint32_t size) { return (size & 1) == 0 || Skip(1); }
  bool ReadHeader(ChunkHeader& header);
  // A chunk other than "fmt " and "data": loop chunks are taken, the rest skipped. False
  // when the body or its pad byte cannot be read or skipped whole.
  bool TakeOrSkip(const ChunkHeader& header);
  bool TakeZnlp(std::uint32_t size);
  bool TakeSmpl(std::uint32_t size);
  void FinishPoints(std::uint32_t frames, int n);

  LoadRequest& req_;
  HFILE file_ = HFILE_ERROR;
  std::uint64_t pos_ = 0;
  std::uint64_t file_size_ = 0;
  unsigned char* work_ = nullptr;

  // Loop and play points as the chunks give them, in frames of the file (-1: not
  // given). 64-bit so that a "smpl" loop's last frame + 1 cannot overflow.
  std::int64_t play_start_ = -1;
  std::int64_t play_end_ = -1;
  std::int64_t loop_start_ = -1;
  std::int64_t loop_end_ = -1;
  std::uint32_t loop_fraction_ = 0;
  std::uint32_t mode_ = PLAY_MODE_END;
  bool loop_from_smpl_ = false;

  // Final points, in buffer frames.
  std::int64_t final_play_start_ = 0, final_play_end_ = 0;
  std::int64_t final_loop_start_ = 0, final_loop_end_ = 0;
};

int WaveReader::Fail() {
  SetFileEntry(req_.file_name, EMPTY_SAMPLE_NAME);
  const std::uint32_t old = LoadWord(*req_.buffer_entry);
  if (old != 0) {
    platform::Low32Free(platform::Low32Pointer(old));
    StoreWord(*req_.buffer_entry, std::uint32_t{0});
  }
  return -1;
}

bool WaveReader::Open() {
  file_ = _lopen(req_.file_name, OF_READ);
  if (file_ == HFILE_ERROR) return false;
  const std::int32_t end = _llseek(file_, 0, FILE_END);
  file_size_ = end >= 0 ? static_cast<std::uint64_t>(end) : kFileReach;
  return _llseek(file_, 0, FILE_BEGIN) == 0;
}

bool WaveReader::ReadExact(void* into, std::uint32_t count) {
  const std::uint32_t got = _lread(file_, into, count);
  if (got == kReadError || got > count) return false;
  pos_ += got;
  return got == count;
}

// Forward only, and never past the end of the file: chunk sizes come from the file.
// Every position stays within kFileReach, so the absolute target fits the 32-bit offset.
bool WaveReader::Skip(std::uint64_t count) {
  if (count > file_size_ - pos_) return false;
  if (count == 0) return true;
  const std::uint64_t target = pos_ + count;
  if (_llseek(file_, static_cast<std::int32_t>(target), FILE_BEGIN) !=
      static_cast<std::int32_t>(target))
    return false;
  pos_ = target;
  return true;
}

bool WaveReader::ReadHeader(ChunkHeader& header) {
  unsigned char raw[8];
  if (!ReadExact(raw, sizeof raw)) return false;
  std::memcpy(header.id, raw, 4);
  header.size = U32(raw + 4);
  return true;
}

bool WaveReader::TakeOrSkip(const ChunkHeader& header) {
  bool whole;
  if (IsId(header.id, "ZNlp"))
    whole = TakeZnlp(header.size);
  else if (IsId(header.id, "smpl"))
    whole = TakeSmpl(header.size);
  else
    whole = Skip(header.size);
  return whole && SkipPad(header.size);
}

// A body too short for its fields is ignored.
bool WaveReader::TakeZnlp(std::uint32_t size) {
  if (size < kZnlpBytes) return Skip(size);
  unsigned char body[kZnlpBytes];
  if (!ReadExact(body, kZnlpBytes)) return false;
  play_start_ = static_cast<std::int32_t>(U32(body + 0));
  play_end_ = static_cast<std::int32_t>(U32(body + 4));
  loop_start_ = static_cast<std::int32_t>(U32(body + 8));
  loop_end_ = static_cast<std::int32_t>(U32(body + 12));
  loop_fraction_ = U32(body + 16);
  mode_ = U32(body + 20);
  loop_from_smpl_ = false;
  return Skip(size - kZnlpBytes);
}

bool WaveReader::TakeSmpl(std::uint32_t size) {
  if (size < kSmplBytes) return Skip(size);
  unsigned char body[kSmplBytes];
  if (!ReadExact(body, kSmplBytes)) return false;
  const std::uint32_t loop_count = U32(body + 28);
  if (loop_start_ == -1 && loop_count != 0) {
    const std::uint32_t type = U32(body + 40);
    // Signed words like every loop point, so a start of -1 means "not given" here too.
    loop_start_ = static_cast<std::int32_t>(U32(body + 44));
    loop_end_ = std::int64_t{static_cast<std::int32_t>(U32(body + 48))} + 1;  // the chunk gives the last frame
    if (loop_end_ > loop_start_ + 1) {
      mode_ = (type & 1) ? (LOOP_ALTERNATING | PLAY_MODE_LOOP) : PLAY_MODE_LOOP;
      loop_fraction_ = U32(body + 52);
      loop_from_smpl_ = true;
    } else {
      loop_start_ = -1;
      loop_end_ = -1;
    }
  }
  return Skip(size - kSmplBytes);
}

// Brings the chunks' points to buffer frames and into the ranges the link record
// promises: 0 <= play start <= F, 1 <= play end <= F, 0 <= loop start < F,
// 1 <= loop end <= F. Divisions by N round toward zero.
void WaveReader::FinishPoints(std::uint32_t frames, int n) {
  const std::int64_t f = frames;
  if (loop_from_smpl_ && loop_end_ / n + 1 >= f)
    mode_ = (mode_ & ~std::uint32_t{0xFF}) | PLAY_MODE_OSC;
  std::int64_t loop_start = loop_start_ == -1 ? 0 : loop_start_ / n;
  std::int64_t loop_end = loop_end_ == -1 ? f : loop_end_ / n;
  if (loop_start < 0 || loop_start >= f || loop_end < 1 || loop_end > f) {
    mode_ = PLAY_MODE_END;
    loop_start = 0;
    loop_end = f;
  }
  std::int64_t play_start = play_start_ == -1 ? 0 : play_start_ / n;
  std::int64_t play_end = play_end_ == -1 ? f : play_end_ / n;
  if (play_start < 0 || play_start > f) play_start = 0;
  if (play_end < 1 || play_end > f) play_end = f;

  ModeFields mode = SplitMode(mode_);
  if (mode.play_mode != PLAY_MODE_END && mode.play_mode != PLAY_MODE_LOOP &&
      mode.play_mode != PLAY_MODE_OSC)
    mode.play_mode = PLAY_MODE_LOOP;
  // This bank writes only float buffers.
  mode.int16_data = 0;
  mode_ = JoinMode(mode);

  final_play_start_ = play_start;
  final_play_end_ = play_end;
  final_loop_start_ = loop_start;
  final_loop_end_ = loop_end;
}

int WaveReader::Run() {
  if (!Open()) return Fail();

  unsigned char riff[12];
  if (!ReadExact(riff, sizeof riff) || std::memcmp(riff + 8, "WAVE", 4) != 0) return Fail();

  ChunkHeader header;
  for (;;) {
    if (!ReadHeader(header)) return Fail();
    if (IsId(header.id, "fmt ")) break;
    if (!TakeOrSkip(header)) return Fail();
  }
  if (header.size < kFmtBytes) return Fail();
  unsigned char fmt[kFmtBytes];
  if (!ReadExact(fmt, kFmtBytes) || !Skip(header.size - kFmtBytes) || !SkipPad(header.size))
    return Fail();
  const std::uint16_t format_tag = U16(fmt + 0);
  const std::uint16_t channels = U16(fmt + 2);
  const std::uint32_t sample_rate = U32(fmt + 4);
  const std::uint16_t bits = U16(fmt + 14);
  if (channels != 1 && channels != 2) return Fail();
  if (format_tag != 1 && format_tag != 3) return Fail();
  // A rate of 0 would give the slot a rate ratio of 0: a voice would hold its first frame
  // for the whole note.
  if (sample_rate == 0) return Fail();

  for (;;) {
    if (!ReadHeader(header)) return Fail();
    if (IsId(header.id, "data")) break;
    if (!TakeOrSkip(header)) return Fail();
  }
  const std::uint32_t declared_bytes = header.size;
  // The size is the file's word; only the bytes that are there can be read.
  const std::uint64_t data_bytes =
      declared_bytes < file_size_ - pos_ ? declared_bytes : file_size_ - pos_;
  if (data_bytes == 0) return Fail();

  SampleEncoding encoding;
  if (format_tag == 1 && bits == 16)
    encoding = SampleEncoding::Pcm16;
  else if (format_tag == 1 && bits == 24)
    encoding = SampleEncoding::Pcm24;
  else if (format_tag == 1 && bits == 32)
    encoding = SampleEncoding::Pcm32;
  else if (format_tag == 3 && bits == 32)
    encoding = SampleEncoding::Float32;
  else
    return Fail();

  const int n = req_.decimation;
  if (n != 1 && n != 2 && n != 4 && n != 8 && n != 16) return Fail();
  const bool keep_stereo = channels == 2 && req_.stereo != 0;

  // C values per channel-interleaved run of N; F frames per channel.
  const std::uint64_t c = data_bytes / BytesPerSample(encoding) / static_cast<std::uint64_t>(n);
  const std::uint64_t frames = channels == 2 ? c / 2 : c;
  if (frames == 0) return Fail();
  const std::uint64_t elements = (keep_stereo ? c : frames) + BUFFER_SPARE_ELEMENTS;
  if (elements > SIZE_MAX / sizeof(float)) return Fail();
  const std::uint32_t f = static_cast<std::uint32_t>(frames);
  const std::uint32_t right = keep_stereo ? StereoRightOffset(f) : 0;

  work_ = static_cast<unsigned char*>(platform::Low32Alloc(WORK_BUFFER_BYTES));
  if (!work_) return Fail();

  // The new buffer replaces the old one; the old one goes first.
  const std::uint32_t old = LoadWord(*req_.buffer_entry);
  if (old != 0) {
    platform::Low32Free(platform::Low32Pointer(old));
    StoreWord(*req_.buffer_entry, std::uint32_t{0});
  }
  // Zero-filled: elements past each channel's frames and guard copy stay 0, and so do
  // frames that a short file does not supply.
  auto* buffer = static_cast<float*>(platform::Low32Alloc(static_cast<std::size_t>(elements) * sizeof(float)));
  if (!buffer) return Fail();

  ConversionJob job;
  job.read = &ReadFromFile;
  job.read_context = &file_;
  job.data_bytes = data_bytes;
  job.encoding = encoding;
  job.channels = channels;
  job.keep_stereo = keep_stereo;
  job.decimation = n;
  job.track_peak = req_.norm_gain != 0.0f;
  job.buffer = buffer;
  job.right_offset = right;
  job.frames = f;
  job.work = work_;
  const ConversionResult converted = ConvertSamples(job);
  pos_ += converted.bytes_read;

  if (keep_stereo) buffer[right - 1] = 0.0f;

  if (req_.norm_gain != 0.0f && converted.peak != 0.0) {
    const double gain = kFullScale / converted.peak * req_.norm_gain;
    for (std::uint32_t i = 0; i < f; ++i)
      buffer[i] = static_cast<float>(static_cast<double>(buffer[i]) * gain);
    if (keep_stereo)
      for (std::uint32_t i = right; i < right + f; ++i)
        buffer[i] = static_cast<float>(static_cast<double>(buffer[i]) * gain);
  }

  // Chunks after the data; the walk ends quietly where the file does.
  if (converted.bytes_read == declared_bytes && SkipPad(declared_bytes)) {
    while (ReadHeader(header) && TakeOrSkip(header)) {
    }
  }

  _lclose(file_);
  file_ = HFILE_ERROR;
  platform::Low32Free(work_);
  work_ = nullptr;

  FinishPoints(f, n);

  SampleLinkRecord fields{};
  fields.data = platform::Low32Word(buffer);
  fields.rate_ratio = static_cast<float>(static_cast<double>(sample_rate) /
                                         static_cast<double>(req_.host_rate) / n);
  fields.right_offset = right;
  fields.frames = f;
  fields.play_start = platform::Low32Word(buffer + final_play_start_);
  fields.play_end = platform::Low32Word(buffer + final_play_end_);
  fields.loop_start = platform::Low32Word(buffer + final_loop_start_);
  fields.loop_end = platform::Low32Word(buffer + final_loop_end_);
  fields.mode = mode_;
  fields.loop_fraction = loop_fraction_;

  // Each channel's guard element copies its frame at the loop start.
  buffer[f] = buffer[final_loop_start_];
  if (keep_stereo) buffer[right + f] = buffer[right + final_loop_start_];

  StoreWord(*req_.buffer_entry, platform::Low32Word(buffer));
  WriteRecordFields(*req_.record, fields);
  return 0;
}

}  // namespace

bool ScheduleLoad(LoadRequest* request) {
  const std::uint32_t ticket = NewTicket();
  std::int32_t expected = LOADING_IDLE;
  if (!loading_state.compare_exchange_strong(expected, LoadingWord(ticket, LOAD_PHASE_SCHEDULED),
                                             std::memory_order_acq_rel))
    return false;
  request->ticket = ticket;
  return true;
}

bool CancelScheduledLoad() {
  std::int32_t state = loading_state.load(std::memory_order_acquire);
  while (LoadPhase(state) == LOAD_PHASE_SCHEDULED) {
    if (loading_state.compare_exchange_weak(state, LOADING_IDLE, std::memory_order_acq_rel))
      return true;
  }
  return false;
}

int LoadWaveFile(LoadRequest* request) {
  if (!request || request->ticket == 0) return -1;
  const std::int32_t running = LoadingWord(request->ticket, LOAD_PHASE_RUNNING);
  std::int32_t expected = LoadingWord(request->ticket, LOAD_PHASE_SCHEDULED);
  if (!loading_state.compare_exchange_strong(expected, running, std::memory_order_acq_rel))
    return -1;  // the claim was cancelled or has passed to another request
  int result;
  {
    WaveReader reader(*request);
    result = reader.Run();
  }
  loading_state.store(LOADING_IDLE, std::memory_order_release);
  return result;
}

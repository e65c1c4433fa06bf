// wave_bank: the sample bank. Loads up to eight WAV files into the bank's host-shared
// tables, on the audio thread (Immediate) or on the GUI thread (Background), and
// publishes them to sample voices through the link output.
//
// Two threads share the loading state, so every hand-over between them is explicit:
// - One read at a time in the library: loading_state is a claim taken by compare-and-swap
//   for one request (its ticket). The audio part claims it before a load; the GUI part
//   turns the claim into "running" only if it still belongs to the request it copied;
//   the reload pin may cancel a claim that has not started, and a request that lost its
//   claim backs off, touching nothing.
// - A background request lives in the bank's hand-over block, which the library keeps
//   for as long as it is loaded (like the host keeps the tables): a message that arrives
//   after its sender was deleted still finds valid memory. The audio part writes the
//   block only while no load of its own awaits an answer; the GUI part copies it, path
//   text included, when the message arrives.
// - A slot that is in flight belongs to the reader until the answer: the audio part
//   neither rescans it nor rewrites its FILE entry, and writes its `version` (and, after
//   a failure, its FILE entry) only when the answer arrives.
// - Holder bits in ID word 1 change only atomically. The GUI part joins only while the
//   audio part holds the tables, so once one part has released the samples no part takes
//   them up again, and exactly one part releases.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"
#include "platform/low32.h"
#include "samples/sample_link/sample_link.h"
#include "samples/wave_bank/wave_reader.h"

namespace {

using kit::Bind;
using kit::BindElement;

// Audio pin indices (every row is an audio row, so the index is the row number).
enum PinId : int32_t {
  kLinkOut = 0,
  kReload = 1,
  kLoadingSystem = 2,
  kStereoMode = 3,
  kNormalise = 4,
  kLoFi = 5,
  kSample1 = 6,  // to kSample1 + SLOT_COUNT - 1
};

constexpr int16_t kImmediate = 0;
constexpr int16_t kBackground = 1;

// Messages between the parts: the audio part sends (index, request address); the GUI
// part answers with the value alone.
constexpr int32_t kMessageLoad = 0;
constexpr int32_t kMessageHandshake = 1;
constexpr intptr_t kAnswerHandshake = -2;
constexpr intptr_t kAnswerLoaded = 0;
constexpr intptr_t kAnswerFailed = -1;

// Gain per "Normalise (dBFS)" choice: OFF, 0, -6, -12, -18 and -24 dB.
constexpr float NORM_GAINS[] = {0.0f, 1.0f, 0.5f, 0.25f, 0.125f, 0.0625f};
constexpr int kNormChoices = sizeof(NORM_GAINS) / sizeof(NORM_GAINS[0]);

bool IsNormChoice(int value) { return value >= 0 && value < kNormChoices; }
bool IsDecimation(int value) {
  return value == 1 || value == 2 || value == 4 || value == 8 || value == 16;
}

constexpr char kAbout[] =
    "Loads .Wav Samples into memory for use with ZN_Sample Players\n"
    "\n"
    "LOAD SYSTEM:-\n"
    "Immediate: All audio stops while samples are loaded & CPU Spikes\n"
    "Background: Audio plays while samples are loaded in the background";

const kit::ModuleIdentity kIdentity = {
    .name = "wave_bank",
    .id = "wave_bank",
    .about = kAbout,
    .module_tag = 0x57424E4B,  // "WBNK"
    .kit_version_for_any_index = false,
};

constexpr const char* kSampleNames[SLOT_COUNT] = {"Sample 1", "Sample 2", "Sample 3", "Sample 4",
                                                  "Sample 5", "Sample 6", "Sample 7", "Sample 8"};

// ---- Library-wide loading state (the reader's claim, loading_state, is the reader's) --

// A message to a GUI part awaits its answer; set at every open.
std::atomic<bool> gui_wait{false};
// The host sample rate taken at the last open, carried in every request.
std::atomic<float> host_rate{44100.0f};
// The ticket of the last claim the reload pin cancelled: the request that held it backs
// off, and its answer must not be taken for a failed read.
std::atomic<std::uint32_t> cancelled_ticket{0};

std::uint32_t TicketOf(std::int32_t state) {
  return (0u - static_cast<std::uint32_t>(state)) >> 2;
}

// Cancels a claim whose read has not started; the ticket it held, or 0.
std::uint32_t CancelPendingClaim() {
  const std::int32_t seen = loading_state.load(std::memory_order_acquire);
  if (LoadPhase(seen) != LOAD_PHASE_SCHEDULED) return 0;
  // Only the audio thread schedules, so a claim this thread saw scheduled can since only
  // have started: what CancelScheduledLoad frees is the claim seen here.
  return CancelScheduledLoad() ? TicketOf(seen) : 0;
}

// ---- Hand-over blocks ----------------------------------------------------------------

// The background request of one bank (one set of tables). The request comes first: the
// block's address is the request's, which the messages carry. Its table addresses are
// written once, when the block is made; the per-load fields only while no load of the
// bank awaits an answer.
struct HandOver {
  LoadRequest request;
  HandOver* next = nullptr;
};

class HandOverList {
 public:
  ~HandOverList() {
    HandOver* h = head_.load(std::memory_order_acquire);
    while (h) {
      HandOver* next = h->next;
      delete h;
      h = next;
    }
  }

  // The block of these tables, made on first use; null when no storage can be had.
  HandOver* For(const BankTables& t) {
    HandOver* head = head_.load(std::memory_order_acquire);
    for (HandOver* h = head; h; h = h->next) {
      const LoadRequest& r = h->request;
      if (r.id_table == t.id && r.info_table == t.info && r.buff_table == t.buff &&
          r.file_table == t.file)
        return h;
    }
    HandOver* made = new (std::nothrow) HandOver();
    if (!made) return nullptr;
    made->request.id_table = t.id;
    made->request.info_table = t.info;
    made->request.buff_table = t.buff;
    made->request.file_table = t.file;
    made->next = head;
    while (!head_.compare_exchange_weak(made->next, made, std::memory_order_acq_rel)) {
    }
    return made;
  }

 private:
  std::atomic<HandOver*> head_{nullptr};
};

HandOverList hand_overs;

// ---- Holding the tables ----------------------------------------------------------------

std::uint32_t& IdWord(const BankTables& t, int word) { return t.id[word]; }

void Hold(const BankTables& t, std::uint32_t bits) {
  std::atomic_ref<std::uint32_t>(IdWord(t, ID_WORD_HOLDERS)).fetch_or(bits, std::memory_order_acq_rel);
}

// Takes the tables for the GUI part, but only while the audio part holds them: a part
// that joins after the other released would release them a second time.
bool JoinWhileAudioHolds(const BankTables& t) {
  std::atomic_ref<std::uint32_t> holders(IdWord(t, ID_WORD_HOLDERS));
  std::uint32_t now = holders.load(std::memory_order_acquire);
  do {
    if ((now & HOLDER_AUDIO) == 0) return false;
  } while (!holders.compare_exchange_weak(now, now | HOLDER_GUI, std::memory_order_acq_rel,
                                          std::memory_order_acquire));
  return true;
}

// Clears this part's holder bits; the part that leaves no holder (and word 2 zero)
// empties every slot.
void Let(const BankTables& t, std::uint32_t bits) {
  const std::uint32_t before = std::atomic_ref<std::uint32_t>(IdWord(t, ID_WORD_HOLDERS))
                                   .fetch_and(~bits, std::memory_order_acq_rel);
  if ((before & ~bits) != 0) return;
  if (std::atomic_ref<std::uint32_t>(IdWord(t, ID_WORD_RESERVED)).load(std::memory_order_acquire) != 0)
    return;
  ReleaseBankSamples(t);
}

}  // namespace

// ---- Audio part --------------------------------------------------------------------------

class Module : public ModuleBase {
 public:
  Module(HostCallback host, intptr_t hostCookie) : ModuleBase(host, hostCookie) {}

  ~Module() override {
    // A request of ours that no reader has started would block the library for good.
    if (pending_slot >= 0) {
      std::int32_t claim = LoadingWord(pending_ticket, LOAD_PHASE_SCHEDULED);
      loading_state.compare_exchange_strong(claim, LOADING_IDLE, std::memory_order_acq_rel);
    }
    if (tables.id) Let(tables, HOLDER_AUDIO);
  }

  bool DescribePin(int32_t row, PinProperties* p) override {
    return kit::DescribeRow(kPinRows, this, row, p);
  }

  void OnOpen() override {
    ModuleBase::OnOpen();
    SelectProcess(&LoadScheduler);
    link_pin = PinAt(kLinkOut);
    block_size = CurrentBlockSize();
    link_write_pending = true;
    host_rate.store(CurrentSampleRate(), std::memory_order_relaxed);
    OpenTables();
    if (tables.id) {
      Hold(tables, HOLDER_AUDIO);
      if (IdWord(tables, ID_WORD_MAGIC) != BANK_ID_MAGIC) {
        InitialiseBankTables(tables);
        for (bool& flag : request_flags) flag = true;
        load_pending = true;
      }
      hand_over = hand_overs.For(tables);
    }
    seen_stereo = seen_norm = seen_lofi = -1;
    if (tables.id) StoreWord(tables.Record(0).file_table, platform::Low32Word(tables.file));
    link_pin->SendState(SampleClock(), PS_ONE_CHANGE);
    gui_wait.store(true, std::memory_order_relaxed);
  }

  void OnClose() override { link_pin = nullptr; }

  void OnPinStateChange(Pin* pin) override {
    const int32_t index = pin->Index();
    if (index >= kSample1 && index < kSample1 + SLOT_COUNT) {
      FilePinChanged(index - kSample1);
      return;
    }
    switch (index) {
      case kReload:
        if (pin->State() == PS_ONE_CHANGE && pin->ValueNow() > 0.0f) ReloadAll();
        break;
      case kLoadingSystem:
        SendHandshake();
        break;
      case kNormalise:
        // Only the list's choices index the gain table.
        if (!IsNormChoice(normalise)) break;
        norm_setting = normalise;
        norm_gain = NORM_GAINS[normalise];
        SettingsChanged();
        break;
      case kStereoMode:
        stereo_setting = stereo_mode;
        SettingsChanged();
        break;
      case kLoFi:
        // Only the list's factors choose a converter.
        if (!IsDecimation(lofi)) break;
        lofi_setting = lofi;
        SettingsChanged();
        break;
      default:
        break;
    }
  }

  void OnGuiMessage(intptr_t value, int32_t, void*) override {
    if (!link_pin) return;
    gui_wait.store(false, std::memory_order_relaxed);
    if (answers_due > 0) --answers_due;
    if (value == kAnswerHandshake) {
      if (tables.id) StoreWord(tables.Record(0).file_table, platform::Low32Word(tables.file));
      link_pin->SendState(SampleClock(), PS_ONE_CHANGE);
      return;
    }
    // Answers come in the order of the messages, and at most one load of ours is out:
    // a load answer with none out belongs to nothing of ours.
    if (pending_slot < 0 || !tables.id) return;
    const int slot = pending_slot;
    const std::uint32_t ticket = pending_ticket;
    pending_slot = -1;
    pending_ticket = 0;
    if (value == kAnswerLoaded) {
      StoreVersion(tables.Record(slot), NextLoadVersion());
      link_pin->SendState(SampleClock(), PS_ONE_CHANGE);
      return;
    }
    // Failed, or backed off after the reload pin cancelled its claim: the FILE entry no
    // longer names what the slot holds, so the next request of the slot reads it again.
    SetFileEntry(tables.FileEntry(slot), EMPTY_SAMPLE_NAME);
    if (ticket == cancelled_ticket.load(std::memory_order_relaxed)) {
      request_flags[slot] = true;
      load_pending = true;
    }
  }

  static void LoadScheduler(Module* m, int32_t start, int32_t count);

 private:
  void OpenTables();
  void WriteLink();
  void ResolveFile(int slot);
  bool Unchanged(int slot) const;
  void FillRequest(LoadRequest& request, int slot) const;
  bool AnyRequest() const;
  void FilePinChanged(int slot);
  void ReloadAll();
  void SettingsChanged();
  void SendHandshake();

  // Pins.
  float* link_out = nullptr;
  float* reload_in = nullptr;
  int16_t loading_system = kImmediate;
  int16_t stereo_mode = 1;
  int16_t normalise = 0;
  int16_t lofi = 1;
  const char* sample_names[SLOT_COUNT] = {"", "", "", "", "", "", "", ""};

  Pin* link_pin = nullptr;  // null until open and after close
  int32_t block_size = 0;
  bool link_write_pending = false;
  bool load_pending = false;
  bool request_flags[SLOT_COUNT] = {};
  // Settings the pin handler last saw (-1 after each open), and the ones loads use: a
  // value outside a list keeps the last good one.
  int16_t seen_stereo = -1, seen_norm = -1, seen_lofi = -1;
  int16_t stereo_setting = 1, norm_setting = 0, lofi_setting = 1;
  float norm_gain = 0.0f;
  char path[FILE_ENTRY_CHARS] = {};
  BankTables tables;
  HandOver* hand_over = nullptr;
  LoadRequest immediate;  // read at once, on this thread
  // Our background load awaiting its answer (slot -1: none), and how many messages to
  // our GUI part await theirs.
  int32_t pending_slot = -1;
  std::uint32_t pending_ticket = 0;
  int32_t answers_due = 0;

  // The file pin of one slot.
  template <int slot>
  static constexpr kit::PinRow<Module> kFileRow = {
      kSample1 + slot, kSampleNames[slot], DR_IN, DT_STRING, BindElement<&Module::sample_names, slot>,
      nullptr, "wav", IO_PATH_TEXT};

  static constexpr kit::PinRow<Module> kPinRows[] = {
      {kLinkOut, "ZN_Sample Link >", DR_OUT, DT_FSAMPLE, Bind<&Module::link_out>},
      {kReload, "Reload Samples (Panic button)", DR_IN, DT_FSAMPLE, Bind<&Module::reload_in>},
      {kLoadingSystem, "Loading System", DR_IN, DT_CHOICE, Bind<&Module::loading_system>, "0",
       "Immediate,Background"},
      {kStereoMode, "Stereo Mode", DR_IN, DT_CHOICE, Bind<&Module::stereo_mode>, "1", "Mono,Stereo"},
      {kNormalise, "Normalise (dBFS)", DR_IN, DT_CHOICE, Bind<&Module::normalise>, "0",
       "OFF,0 dB,-6 dB,-12 dB,-18 dB,-24 dB"},
      {kLoFi, "LoFi", DR_IN, DT_CHOICE, Bind<&Module::lofi>, "1", "OFF=1,1/2=2,1/4=4,1/8=8,1/16=16"},
      kFileRow<0>, kFileRow<1>, kFileRow<2>, kFileRow<3>,
      kFileRow<4>, kFileRow<5>, kFileRow<6>, kFileRow<7>,
  };
  static_assert(kit::RowsAgree(kPinRows));
  static_assert(std::size(kPinRows) == kSample1 + SLOT_COUNT, "one file row per slot");
};

void Module::OpenTables() {
  const auto handle = static_cast<std::uintptr_t>(CallAudioHost(AUDIO_HOST_INSTANCE_HANDLE));
  void* found[BANK_TABLE_COUNT] = {};
  for (int t = 0; t < BANK_TABLE_COUNT; ++t) {
    char name[TABLE_NAME_CHARS];
    FormatTableName(name, static_cast<BankTableIndex>(t), handle);
    std::int32_t created = 0;
    found[t] = reinterpret_cast<void*>(CallAudioHost(AUDIO_HOST_SHARED_TABLE, BANK_TABLE_SPECS[t].size_words,
                                                     reinterpret_cast<intptr_t>(&created), name, -1.0f));
    if (t == TABLE_ID && found[t] && created) static_cast<std::uint32_t*>(found[t])[ID_WORD_MAGIC] = 0;
  }
  for (void* table : found)
    if (!table) return;  // a bank without all its tables loads nothing
  tables.id = static_cast<std::uint32_t*>(found[TABLE_ID]);
  tables.info = static_cast<SampleLinkRecord*>(found[TABLE_INFO]);
  tables.cmpt = static_cast<std::int8_t*>(found[TABLE_CMPT]);
  tables.stmd = static_cast<std::int8_t*>(found[TABLE_STMD]);
  tables.norm = static_cast<std::int8_t*>(found[TABLE_NORM]);
  tables.buff = static_cast<std::uint32_t*>(found[TABLE_BUFF]);
  tables.file = static_cast<char*>(found[TABLE_FILE]);
}

// The INFO table's address as the bit pattern of every sample of the block.
void Module::WriteLink() {
  if (!link_out) return;
  const std::uint32_t word = platform::Low32Word(tables.info);
  for (int32_t i = 0; i < block_size; ++i) std::memcpy(link_out + i, &word, sizeof word);
}

void Module::ResolveFile(int slot) {
  path[0] = '\0';
  CallAudioHost(AUDIO_HOST_RESOLVE_PIN_FILE, kSample1 + slot, FILE_ENTRY_CHARS, path);
  path[FILE_ENTRY_CHARS - 1] = '\0';
}

// The slot holds the resolved file, loaded with the current settings. A slot whose
// version is -1 holds nothing, whatever its entries say.
bool Module::Unchanged(int slot) const {
  return tables.cmpt[slot] == static_cast<std::int8_t>(lofi_setting) &&
         tables.stmd[slot] == static_cast<std::int8_t>(stereo_setting) &&
         tables.norm[slot] == static_cast<std::int8_t>(norm_setting) &&
         std::strcmp(path, tables.FileEntry(slot)) == 0 &&
         LoadVersion(tables.Record(slot)) != VERSION_INVALID;
}

// The fields of one load; a hand-over block's table addresses stay as they were made.
void Module::FillRequest(LoadRequest& request, int slot) const {
  request.file_name = tables.FileEntry(slot);
  request.record = &tables.Record(slot);
  request.buffer_entry = &tables.BufferEntry(slot);
  request.norm_gain = norm_gain;
  request.host_rate = host_rate.load(std::memory_order_relaxed);
  request.decimation = lofi_setting;
  request.stereo = stereo_setting;
}

bool Module::AnyRequest() const {
  for (bool flag : request_flags)
    if (flag) return true;
  return false;
}

void Module::LoadScheduler(Module* m, int32_t start, int32_t) {
  if (m->link_write_pending) {
    m->link_write_pending = false;
    m->WriteLink();
  }
  if (start != 0) return;
  const bool background = m->loading_system == kBackground;
  if (background && (gui_wait.load(std::memory_order_relaxed) || m->answers_due > 0 || !m->hand_over))
    return;
  if (loading_state.load(std::memory_order_acquire) != LOADING_IDLE) return;
  if (!m->load_pending) {
    m->RequestSleep();
    return;
  }
  for (int slot = 0; slot < SLOT_COUNT; ++slot) {
    // A slot in flight waits for its answer before it is looked at again.
    if (!m->request_flags[slot] || slot == m->pending_slot) continue;
    m->request_flags[slot] = false;
    if (!m->tables.id) continue;
    const BankTables& t = m->tables;
    const char* name = m->sample_names[slot] ? m->sample_names[slot] : "";
    if (name[0] == '\0' && LoadWord(t.BufferEntry(slot)) == 0) continue;
    m->ResolveFile(slot);
    if (m->Unchanged(slot)) continue;

    SetFileEntry(t.FileEntry(slot), m->path);
    t.cmpt[slot] = static_cast<std::int8_t>(m->lofi_setting);
    t.stmd[slot] = static_cast<std::int8_t>(m->stereo_setting);
    t.norm[slot] = static_cast<std::int8_t>(m->norm_setting);
    StoreVersion(t.Record(slot), VERSION_INVALID);
    m->link_pin->SendState(m->SampleClock(), PS_ONE_CHANGE);

    LoadRequest& request = background ? m->hand_over->request : m->immediate;
    m->FillRequest(request, slot);
    if (!ScheduleLoad(&request)) {
      // Another load holds the library after all: try the slot again next block.
      m->request_flags[slot] = true;
      m->load_pending = true;
      return;
    }
    if (background) {
      m->pending_slot = slot;
      m->pending_ticket = request.ticket;
      ++m->answers_due;
      gui_wait.store(true, std::memory_order_relaxed);
      m->CallAudioHost(AUDIO_HOST_SEND_TO_GUI, kMessageLoad, reinterpret_cast<intptr_t>(&request), nullptr);
      return;  // load_pending stays set: the remaining slots follow after the answer
    }
    if (LoadWaveFile(&request) == 0) StoreVersion(t.Record(slot), NextLoadVersion());
  }
  m->load_pending = m->AnyRequest();
}

void Module::FilePinChanged(int slot) {
  request_flags[slot] = true;
  load_pending = true;
  if (link_write_pending || !tables.id) return;
  ResolveFile(slot);
  if (std::strcmp(path, tables.FileEntry(slot)) != 0) StoreVersion(tables.Record(slot), VERSION_INVALID);
}

void Module::ReloadAll() {
  for (int slot = 0; slot < SLOT_COUNT; ++slot) {
    request_flags[slot] = true;
    // The slot in flight keeps its entry until its answer.
    if (tables.id && slot != pending_slot) SetFileEntry(tables.FileEntry(slot), EMPTY_SAMPLE_NAME);
  }
  load_pending = true;
  if (const std::uint32_t ticket = CancelPendingClaim())
    cancelled_ticket.store(ticket, std::memory_order_relaxed);
}

void Module::SettingsChanged() {
  if (stereo_setting == seen_stereo && norm_setting == seen_norm && lofi_setting == seen_lofi) return;
  seen_stereo = stereo_setting;
  seen_norm = norm_setting;
  seen_lofi = lofi_setting;
  for (bool& flag : request_flags) flag = true;
  load_pending = true;
}

// The block's table addresses were written when it was made: a handshake rewrites
// nothing, so a request in flight stays as it was sent.
void Module::SendHandshake() {
  if (!hand_over) return;
  gui_wait.store(true, std::memory_order_relaxed);
  ++answers_due;
  CallAudioHost(AUDIO_HOST_SEND_TO_GUI, kMessageHandshake, reinterpret_cast<intptr_t>(&hand_over->request),
                &hand_over->request);
}

// ---- GUI part ------------------------------------------------------------------------------

class GuiModule : public GuiBase {
 public:
  GuiModule(HostCallback host, intptr_t hostCookie) : GuiBase(host, hostCookie) {}

  ~GuiModule() override {
    if (tables.id) Let(tables, HOLDER_GUI);
  }

  void OnAudioMessage(intptr_t value, int32_t index, void*) override {
    const auto* sent = reinterpret_cast<const LoadRequest*>(value);
    if (!sent || !TakeTables(*sent)) return;
    if (index == kMessageHandshake) {
      Answer(kAnswerHandshake);
      return;
    }
    if (index != kMessageLoad) return;
    // Our own copy: the reader's failure write lands in it, and nothing the audio part
    // does later can change the read under way.
    request = *sent;
    SetFileEntry(file_name, sent->file_name);
    request.file_name = file_name;
    Answer(LoadWaveFile(&request) == 0 ? kAnswerLoaded : kAnswerFailed);
  }

 private:
  // Takes the table addresses of the message's bank and joins its holders. False when
  // the audio part that sent the message no longer holds the tables.
  bool TakeTables(const LoadRequest& sent) {
    BankTables offered;
    offered.id = sent.id_table;
    offered.info = sent.info_table;
    offered.buff = sent.buff_table;
    offered.file = sent.file_table;
    if (!offered.id || !offered.info || !offered.buff || !offered.file) return false;
    if (tables.id && tables.id != offered.id) {
      Let(tables, HOLDER_GUI);
      tables = BankTables();
    }
    if (!JoinWhileAudioHolds(offered)) return false;
    tables = offered;
    return true;
  }

  void Answer(intptr_t value) { CallGuiHost(GUI_HOST_SEND_TO_AUDIO, 0, value, nullptr); }

  BankTables tables;  // id, info, buff and file: what release needs
  LoadRequest request;
  char file_name[FILE_ENTRY_CHARS] = {};
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, GuiModule)

#include "plughost/bank_slots.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "plughost/host_services.h"
#include "samples/sample_link/sample_link.h"

namespace plughost {
namespace {

// A bank table's name for an instance handle, as the bank forms it: the text before the
// format's "%x" and the handle in lower-case hex.
std::string TableName(BankTableIndex table, intptr_t handle) {
  const std::string format = BANK_TABLE_SPECS[table].name_format;
  char hex[24];
  std::snprintf(hex, sizeof hex, "%" PRIxPTR, static_cast<uintptr_t>(handle));
  return format.substr(0, format.find("%x")) + hex;
}

}  // namespace

std::vector<std::string> EmptyBankSlots(const std::vector<Instance*>& instances) {
  std::vector<std::string> lines;
  for (Instance* inst : instances) {
    SharedTableInfo info;
    if (!FindSharedTable(TableName(TABLE_INFO, inst->InstanceHandle()), &info) ||
        info.bytes < SLOT_COUNT * sizeof(SampleLinkRecord) ||
        !FindSharedTable(TableName(TABLE_FILE, inst->InstanceHandle())))
      continue;
    const auto* records = static_cast<const SampleLinkRecord*>(info.address);
    // Slot s is filled from the file pin "Sample s+1".
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
      const std::string pin = "Sample " + std::to_string(slot + 1);
      const int row = inst->FindRow(pin, DR_IN);
      if (row < 0) continue;
      const PinRow& r = inst->Rows()[row];
      if (r.data_type != DT_STRING || !r.bound) continue;
      const char* text = *static_cast<const char* const*>(r.bound);
      if (!text || !text[0] || LoadVersion(records[slot]) != VERSION_INVALID) continue;
      lines.push_back(inst->library().Name() + ": slot \"" + pin + "\" ended the run without a sample: '" +
                      ResolveFileText(text) + "' was not loaded");
    }
  }
  return lines;
}

}  // namespace plughost

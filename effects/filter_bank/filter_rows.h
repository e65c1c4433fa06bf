// The pins a bank's controls arrive on, as every module that exposes them declares them:
// the datatype, default and range belong to the bank; the module gives the row constant,
// the name it shows and the member it binds.
//
//   filter_bank::FilterRow(filter_bank::FilterPin::kCutoff, kCutoff, "Cutoff",
//                          kit::Bind<&Module::cutoff_in>),
#pragma once
#include <cstdint>

#include "effects/filter_bank/mode_list.h"
#include "host/pin_rows.h"

namespace filter_bank {

enum class FilterPin { kMode, kCutoff, kResonance, kGainCombDamp, kMinFreq, kMaxFreq };

template <class M>
constexpr kit::PinRow<M> FilterRow(FilterPin pin, int32_t id, const char* name,
                                   kit::Binding<M> bound) {
  switch (pin) {
    case FilterPin::kMode: return {id, name, DR_IN, DT_CHOICE, bound, "0", kModeList};
    case FilterPin::kCutoff: return {id, name, DR_IN, DT_FSAMPLE, bound, "10", kit::kUnipolar};
    case FilterPin::kResonance: return {id, name, DR_IN, DT_FSAMPLE, bound, "0", kit::kUnipolar};
    case FilterPin::kGainCombDamp:
      return {id, name, DR_IN, DT_FSAMPLE, bound, "2", kit::kUnipolar};
    case FilterPin::kMinFreq: return {id, name, DR_IN, DT_FSAMPLE, bound, "0", kit::kUnipolar};
    case FilterPin::kMaxFreq: return {id, name, DR_IN, DT_FSAMPLE, bound, "10", kit::kUnipolar};
  }
  return {id, name, DR_IN, DT_FSAMPLE, bound};
}

}  // namespace filter_bank

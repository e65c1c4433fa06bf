// A module's pin table as data. A module declares its rows once, as a constexpr array of
// PinRow<Module>, with the named row constants it addresses them by beside it:
//
//   enum PinId : int32_t { kInput = 0, kOutput = 1, kGain = 2 };
//   class Module : public ModuleBase {
//     ...
//     bool DescribePin(int32_t row, PinProperties* p) override {
//       return kit::DescribeRow(kPinRows, this, row, p);
//     }
//    private:
//     float* input = nullptr;  float* output = nullptr;  float gain = 0.0f;
//     static constexpr kit::PinRow<Module> kPinRows[] = {
//         {kInput, "Input", DR_IN, DT_FSAMPLE, kit::Bind<&Module::input>, "0"},
//         {kOutput, "Output", DR_OUT, DT_FSAMPLE, kit::Bind<&Module::output>},
//         {kGain, "Gain", DR_IN, DT_FLOAT32, kit::Bind<&Module::gain>, "5", kit::kUnipolar},
//     };
//     static_assert(kit::RowsAgree(kPinRows));
//   };
//
// The constant of an audio row is its audio pin index (the count of audio rows before it);
// the constant of a GUI row is its table row, the number the GUI part addresses it by.
// RowsAgree checks both, and that each bound member is of the type its datatype takes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host/records.h"

namespace kit {

// The datatype whose bound member has type T; -1 for a type no pin takes.
template <class T>
constexpr int32_t DataTypeOf() {
  if constexpr (std::is_same_v<T, float*>) return DT_FSAMPLE;
  else if constexpr (std::is_same_v<T, float>) return DT_FLOAT32;
  else if constexpr (std::is_same_v<T, int16_t>) return DT_CHOICE;
  else if constexpr (std::is_same_v<T, bool>) return DT_FLAG;
  else if constexpr (std::is_same_v<T, const char*>) return DT_STRING;
  else return -1;
}

// What a row binds: the address of a member of the module object, found when the kit
// builds the pins. `address` is null for a row that binds nothing.
template <class M>
struct Binding {
  void* (*address)(M*) = nullptr;
  int32_t data_type = -1;
  // Whether `address` is set, for the checks at compile time: GCC does not fold a
  // function address compared with null when the sanitizers instrument the code.
  bool is_set = false;
};

template <class M, class T, T M::*member>
void* MemberAddress(M* m) {
  return &(m->*member);
}
template <class M, class T, std::size_t N, T (M::*array)[N], std::size_t element>
void* ElementAddress(M* m) {
  return &((m->*array)[element]);
}

template <class>
struct MemberTraits;
template <class M, class T>
struct MemberTraits<T M::*> {
  using Module = M;
  using Type = T;
};

// Bind<&Module::member>: the row binds that member.
template <auto member>
constexpr Binding<typename MemberTraits<decltype(member)>::Module> Bind = {
    &MemberAddress<typename MemberTraits<decltype(member)>::Module,
                   typename MemberTraits<decltype(member)>::Type, member>,
    DataTypeOf<typename MemberTraits<decltype(member)>::Type>(), true};

template <class>
struct ArrayTraits;
template <class M, class T, std::size_t N>
struct ArrayTraits<T (M::*)[N]> {
  using Module = M;
  using Type = T;
  static constexpr std::size_t size = N;
};

// BindElement<&Module::array, i>: the row binds element i of a member array.
template <auto array, std::size_t element>
constexpr Binding<typename ArrayTraits<decltype(array)>::Module> BindElement = {
    &ElementAddress<typename ArrayTraits<decltype(array)>::Module,
                    typename ArrayTraits<decltype(array)>::Type, ArrayTraits<decltype(array)>::size,
                    array, element>,
    DataTypeOf<typename ArrayTraits<decltype(array)>::Type>(), true};

template <class M>
struct PinRow {
  int32_t id;  // the named constant the module addresses the row by
  const char* name;
  int32_t direction;
  int32_t data_type;
  Binding<M> bound = {};
  const char* default_text = nullptr;
  const char* detail = nullptr;
  int32_t flags = 0;

  constexpr bool is_gui() const { return (flags & IO_UI_COMMUNICATION) != 0; }
};

// A row of the GUI part: no bound member, flagged IO_UI_COMMUNICATION | IO_FLAG_2.
template <class M>
constexpr PinRow<M> GuiRow(int32_t id, const char* name, int32_t direction, int32_t data_type,
                           const char* default_text = nullptr, const char* detail = nullptr) {
  return PinRow<M>{id, name, direction, data_type, {}, default_text, detail, IO_GUI_ROW};
}

// The row constants name their rows, and every bound member is of its row's type.
template <class M, std::size_t N>
constexpr bool RowsAgree(const PinRow<M> (&rows)[N]) {
  int32_t audio_index = 0;
  for (std::size_t row = 0; row < N; ++row) {
    const PinRow<M>& r = rows[row];
    if (r.is_gui()) {
      if (r.id != static_cast<int32_t>(row) || r.bound.is_set) return false;
    } else {
      if (r.id != audio_index++) return false;
      if (r.bound.is_set && r.bound.data_type != r.data_type) return false;
    }
  }
  return true;
}

// Answers DescribePin from the table: the kit has cleared the record, so a row fills
// only what it gives.
template <class M, std::size_t N>
bool DescribeRow(const PinRow<M> (&rows)[N], M* module, int32_t row, PinProperties* p) {
  if (row < 0 || static_cast<std::size_t>(row) >= N) return false;
  const PinRow<M>& r = rows[row];
  p->pin_name = r.name;
  p->direction = r.direction;
  p->data_type = r.data_type;
  p->bound_variable = r.bound.address ? r.bound.address(module) : nullptr;
  p->default_text = r.default_text;
  p->type_detail = r.detail;
  p->flags = r.flags;
  return true;
}

// Detail texts several modules share.
inline constexpr const char* kOffOn = "OFF=0,ON=1";
inline constexpr const char* kUnipolar = "10,0,10,0";
inline constexpr const char* kBipolar = "5,-5,5,-5";

// Counters that only grow while a state lasts stop at the top.
inline int32_t SaturatingIncrement(int32_t v) { return v < INT32_MAX ? v + 1 : v; }
// Countdowns stop at the bottom.
inline int32_t SaturatingSubtract(int32_t v, int32_t amount) {
  const int64_t r = static_cast<int64_t>(v) - amount;
  return r < INT32_MIN ? INT32_MIN : static_cast<int32_t>(r);
}

// A pin value held to lo .. hi, the low end tested first (so it wins when lo > hi). A
// value that is no number takes the low end: passed on, it would make every output that
// depends on it no number either. A bound that is no number limits nothing on its side.
inline float Limit(float v, float lo, float hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v == v ? v : lo;
}

}  // namespace kit

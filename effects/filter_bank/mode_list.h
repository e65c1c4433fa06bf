// The filter modes as the modules' "Mode" pins list them, in value order.
#pragma once

namespace filter_bank {

inline constexpr const char* kModeList =
    "Low Pass 1=0,Hi Pass 1=1,Band Pass 1=2,Low Pass 2=3,Hi Pass 4=4,Band Pass 2=5,Peak 1=6,"
    "Notch 1=7,All Pass=8,Peak 2=9,Low Shelf=10, Hi Shelf=11,Moog LP 1a=12,Moog LP 1b=13,"
    "Moog LP 1c 3=14,Moog 2 LP=15,Moog 2 HP=16,Moog 2 BP=17,Comb=18";

}  // namespace filter_bank

// What the host can tell of a sample bank from the tables it keeps for it: the bank shows
// nothing when it cannot read a sample file (a refused file plays as silence), so the
// host, which holds the bank's shared tables, says which slot ended without its sample.
#pragma once
#include <string>
#include <vector>

#include "plughost/plughost.h"

namespace plughost {

// One text for each file slot of a sample bank among `instances` whose file pin names a
// file and whose slot holds no sample: the module, the pin and the file's full path as
// the host resolves it. Instances that keep no bank tables give none.
std::vector<std::string> EmptyBankSlots(const std::vector<Instance*>& instances);

}  // namespace plughost

// The `plughost paint` command (cli_paint.cpp). Errors are thrown as std::runtime_error
// with a one-line message.
#pragma once

namespace plughost {

int PaintCommand(int argc, char** argv);

}  // namespace plughost

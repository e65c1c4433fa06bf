// What the command line reads from its arguments: one number parser for every option and
// setting, and the output files it refuses to write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "plughost/cli_args.h"

using namespace plughost;

// ParseDecimal accepts only plain decimal text: an optional sign, digits with a point on either
// side or none, and an optional exponent with digits. Anything else strtod would also read is
// malformed, including hex, surrounding spaces and "nan(1)". A value past the double range, or a
// named infinity or NaN, is reported as not finite. An underflow such as "1e-400" still counts as
// a number and reads as 0.
TEST(CliArgs, PlainDecimalNumbersOnly) {
  constexpr auto kNumber = DecimalText::kNumber, kNotFinite = DecimalText::kNotFinite,
                 kMalformed = DecimalText::kMalformed;
  struct Case {
    const char* text;
    DecimalText result;
    double value;
  } cases[] = {
      {"0", kNumber, 0},          {"16", kNumber, 16},          {"-3", kNumber, -3},
      {"+2.5", kNumber, 2.5},     {".5", kNumber, 0.5},         {"5.", kNumber, 5},
      {"1e3", kNumber, 1000},     {"2.5E-1", kNumber, 0.25},    {"-1e+2", kNumber, -100},
      {"007", kNumber, 7},        {"1e-400", kNumber, 0},       {"1.7e308", kNumber, 1.7e308},
      // Beyond the double range, or named non-finite values.
      {"1e999", kNotFinite, 0},   {"-1e400", kNotFinite, 0},    {"inf", kNotFinite, 0},
      {"-Infinity", kNotFinite, 0}, {"NaN", kNotFinite, 0},     {"+nan", kNotFinite, 0},
      // Hexadecimal, spaces, partial numbers and other forms strtod would read.
      {"0x10", kMalformed, 0},    {"0X1p3", kMalformed, 0},     {" 10", kMalformed, 0},
      {"10 ", kMalformed, 0},     {"1 0", kMalformed, 0},       {"\t5", kMalformed, 0},
      {"", kMalformed, 0},        {"-", kMalformed, 0},         {".", kMalformed, 0},
      {"e5", kMalformed, 0},      {"1e", kMalformed, 0},        {"1e+", kMalformed, 0},
      {"1,5", kMalformed, 0},     {"5x", kMalformed, 0},        {"--5", kMalformed, 0},
      {"nan(1)", kMalformed, 0},  {"infinit", kMalformed, 0},   {"1.2.3", kMalformed, 0},
  };
  for (const Case& c : cases) {
    // v starts at -99 so the checks below can prove that only a kNumber result writes the output,
    // and a refused text leaves it untouched.
    double v = -99;
    EXPECT_EQ(ParseDecimal(c.text, &v), c.result) << "'" << c.text << "'";
    if (c.result == kNumber) EXPECT_EQ(v, c.value) << "'" << c.text << "'";
    else EXPECT_EQ(v, -99) << "'" << c.text << "' wrote a value";
  }
  // ParseRowNumber refuses the same spaces and hex forms, and refuses a fraction such as "1.5"
  // rather than cutting it to a whole row.
  long row = -1;
  EXPECT_TRUE(ParseRowNumber("12", &row));
  EXPECT_EQ(row, 12);
  EXPECT_FALSE(ParseRowNumber(" 12", &row));
  EXPECT_FALSE(ParseRowNumber("1.5", &row));
  EXPECT_FALSE(ParseRowNumber("0x5", &row));
}

// Every datatype through the one parser, as render and paint use it.
TEST(CliArgs, PinSettings) {
  // In the cases below, a stream pin's text is stored as a tenth: "5" gives 0.5, and "12" gives
  // 1.2, which is flagged as not inside.
  PinRow stream;
  stream.audio_index = 0;  // an audio pin (-1: a GUI pin)
  stream.name = "Time";
  stream.data_type = DT_FSAMPLE;
  stream.has_detail = true;
  stream.detail = "10,0,10,0";
  // Each later row starts as a copy of an earlier one, so it differs only in the fields set after
  // the copy.
  PinRow number = stream;
  number.has_detail = false;
  number.detail = "";
  number.name = "Size";
  number.data_type = DT_FLOAT32;
  // The cases expect whole-number text to be taken as the choice value itself, and other text to
  // be looked up among the name=value items. So "2" gives 2 even though an item is named "2",
  // "1.5" gives 2, and "Off" gives 5.
  PinRow choice = number;
  choice.name = "Tempo";
  choice.data_type = DT_CHOICE;
  choice.has_detail = true;
  choice.detail = "4b=0,2=1,1.5=2,Off=5";
  PinRow flag = number;
  flag.name = "On";
  flag.data_type = DT_FLAG;
  // This row differs only by audio_index -1. The cases expect a GUI choice to be bounded by a
  // 32-bit integer rather than 16 bits: 100000 is accepted but not inside, and 3e9 is refused.
  PinRow gui_choice = choice;
  gui_choice.audio_index = -1;
  struct Case {
    const PinRow* row;
    const char* text;
    double value;     // the stored value
    bool inside;
    const char* refusal;  // null: accepted
  } cases[] = {
      {&stream, "5", 0.5, true, nullptr},
      {&stream, "12", 1.2f, false, nullptr},
      {&stream, "-2.5e0", -0.25, false, nullptr},
      {&number, "1422", 1422, true, nullptr},
      {&choice, "2", 2, true, nullptr},      // a whole number is the value, not the item "2"
      {&choice, "1.5", 2, true, nullptr},    // otherwise an item's name
      {&choice, "Off", 5, true, nullptr},
      {&choice, "1e0", 1, true, nullptr},
      {&flag, "1", 1, true, nullptr},
      {&gui_choice, "100000", 100000, false, nullptr},
      {&stream, "nan", 0, true, "value 'nan' for pin 'Time' is not a finite number"},
      {&number, "inf", 0, true, "value 'inf' for pin 'Size' is not a finite number"},
      {&number, "1e999", 0, true, "value '1e999' for pin 'Size' is not a finite number"},
      {&number, "1e39", 0, true, "value '1e39' for pin 'Size' does not fit a float"},
      {&stream, " 5", 0, true, "bad value ' 5' for pin 'Time'"},
      {&stream, "5 ", 0, true, "bad value '5 ' for pin 'Time'"},
      {&number, "0x10", 0, true, "bad value '0x10' for pin 'Size'"},
      {&choice, " Off", 0, true, "bad value ' Off' for pin 'Tempo'"},
      {&choice, "0x1", 0, true, "bad value '0x1' for pin 'Tempo'"},
      {&choice, "2.5", 0, true, "value '2.5' for pin 'Tempo' is not a whole number"},
      {&choice, "40000", 0, true, "value '40000' for pin 'Tempo' does not fit a 16-bit choice"},
      {&flag, "2", 0, true, "value '2' for pin 'On' does not fit a flag (0 or 1)"},
      {&gui_choice, "3e9", 0, true, "value '3e9' for pin 'Tempo' does not fit a 32-bit integer"},
  };
  for (const Case& c : cases) {
    try {
      const PinSetting s = ParsePinSetting(*c.row, c.text);
      EXPECT_EQ(c.refusal, nullptr) << "'" << c.text << "' was accepted";
      // The stored value has float precision, so the expected value is rounded through float
      // first; "12" must equal 1.2f, not 1.2.
      EXPECT_EQ(s.value, static_cast<double>(static_cast<float>(c.value))) << c.text;
      EXPECT_EQ(s.inside, c.inside) << c.text;
    } catch (const std::runtime_error& e) {
      // Comparing with "(accepted)" when acceptance was expected makes a wrong refusal print its
      // own message.
      EXPECT_STREQ(e.what(), c.refusal ? c.refusal : "(accepted)") << c.text;
    }
  }
}

// An output that names the input under another name, or that is no regular file, is
// refused before anything opens it (a FIFO is only looked at: nothing here can block).
TEST(CliArgs, OutputFilesThatWouldDestroyTheInputOrNeverFinish) {
  namespace fs = std::filesystem;
  // The folder is named per process so parallel runs do not collide, and remove_all clears
  // leftovers from an earlier run with the same pid.
  const fs::path dir = fs::temp_directory_path() / ("cli_args_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  const std::string in = (dir / "in.wav").string(), other = (dir / "other.wav").string();
  std::ofstream(in) << "input";
  std::ofstream(other) << "other";
  // sub/.., the symlink and the hard link each name in.wav differently, and every one of them must
  // be recognised as the input.
  fs::create_symlink(in, dir / "link.wav");
  fs::create_hard_link(in, dir / "hard.wav");
  // The FIFO is only created and never opened here; CheckOutputFile has to refuse it from its type
  // alone.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The message carries the input's path; %s is filled per case with the output.
  const std::string same = "output '%s' is the same file as input '" + in + "'";
  struct Case {
    std::string output;
    std::string input;
    std::string refusal;  // empty: accepted; %s stands for the output
  } cases[] = {
      {in, in, same},
      {(dir / "sub" / ".." / "in.wav").string(), in, same},
      {(dir / "link.wav").string(), in, same},
      {(dir / "hard.wav").string(), in, same},
      {(dir / "fifo").string(), "", "output '%s' is not a regular file"},
      {(dir / "fifo").string(), in, "output '%s' is not a regular file"},
      {(dir / "sub").string(), "", "output '%s' is not a regular file"},
      {"/dev/null", "", "output '%s' is not a regular file"},
      {other, in, ""},
      {other, "", ""},
      {(dir / "new.wav").string(), in, ""},
      {(dir / "none" / "new.wav").string(), in, ""},
  };
  for (const Case& c : cases) {
    std::string expected = c.refusal;
    // A new name is accepted even inside a folder that does not exist, so the check refuses only
    // names it can show to be wrong.
    if (const std::size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, c.output);
    try {
      CheckOutputFile(c.output, c.input);
      EXPECT_EQ(expected, "") << c.output;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), expected) << c.output;
    }
  }
  // The input still reading "input" shows that none of the checks opened it for writing or
  // truncated it.
  std::ifstream kept(in);
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "input");
  fs::remove_all(dir);
}

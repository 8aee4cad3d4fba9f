// The least a GUI program of this project can be: the launcher's entry with
// nothing behind it. Declared the way launcher/main.cc declares it, so both
// programs reach wWinMain through the same runtime start-up.
extern "C" int wWinMain(void* /*instance*/, void* /*previous*/, char16_t* /*command_line*/,
                        int /*show*/) {
  return 0;
}

/* The smallest GUI program with a Unicode entry, linked with different flags
   and resources by run-release-check-tests.sh to give the release checks
   programs that break one property each. No Windows header: these are the
   only declarations it needs. */
#ifdef CALL_MESSAGE_BOX
__declspec(dllimport) int __stdcall MessageBoxW(void *window, const unsigned short *text,
                                                const unsigned short *caption, unsigned type);
#endif

int __stdcall wWinMain(void *instance, void *previous, unsigned short *command_line, int show) {
  (void)instance;
  (void)previous;
  (void)command_line;
  (void)show;
#ifdef CALL_MESSAGE_BOX
  return MessageBoxW(0, 0, 0, 0);
#else
  return 0;
#endif
}

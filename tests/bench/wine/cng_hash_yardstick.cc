// The yardstick of the outdated-copy measurement: the least a program can do
// to hash two files with CNG in 65536-byte blocks. It makes the same calls
// as the seam (CreateFileW, ReadFile, BCryptOpenAlgorithmProvider,
// BCryptCreateHash, BCryptHashData, BCryptFinishHash) and nothing else.
//
//   nevik-cng-hash-yardstick.exe <first> <second>
//
// Prints "yardstick ms=<elapsed> bytes=<both files' sizes>" and the two digests.

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <vector>

namespace {

bool hash_file(const wchar_t* path, unsigned char (&digest)[32], unsigned long long& bytes) {
  const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
            BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
  std::vector<unsigned char> block(65536);
  while (ok) {
    DWORD read = 0;
    if (!ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &read, nullptr)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    bytes += read;
    ok = BCryptHashData(hash, block.data(), read, 0) == 0;
  }
  ok = ok && BCryptFinishHash(hash, digest, 32, 0) == 0;
  if (hash != nullptr) BCryptDestroyHash(hash);
  if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  CloseHandle(file);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 87;
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  unsigned char first[32], second[32];
  unsigned long long bytes = 0;
  QueryPerformanceCounter(&start);
  const bool ok = hash_file(argv[1], first, bytes) && hash_file(argv[2], second, bytes);
  QueryPerformanceCounter(&end);
  if (!ok) return 1;
  const double ms = 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                    static_cast<double>(frequency.QuadPart);
  std::printf("yardstick ms=%.1f bytes=%llu\n", ms, bytes);
  for (const auto* digest : {first, second}) {
    for (int i = 0; i < 32; ++i) std::printf("%02x", digest[i]);
    std::printf("\n");
  }
  return 0;
}

/*
 * Checks the functions that put native error codes into words and paths. native_code_text gives a
 * kind and the number, unsafe_path_code and its two inverses pack and unpack one family of codes,
 * and native_code_from_hresult reduces an HRESULT to such a code. issue_detail_text picks the
 * folder or file to show with a code, and derives it from a UTF-16 path. The tests are mostly
 * tables walked by a loop, with rows just outside each range to fix where it ends.
 */
#include "diagnostics/native_code.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/utf.h"

namespace nevik::diagnostics {
namespace {

// One row for native_code_text. The expected text is compared whole, so the wording, the decimal
// number and the eight lower-case hex digits are all part of the contract.
struct TextCase {
  NativeCode code;
  std::string_view text;
};

// The number is printed twice, so a row also checks that both forms agree: 1060 is 0x424 and
// appears as 0x00000424. Several codes share one kind, as 2, 3 and 1060 do, and only the number
// then tells them apart.
TEST(NativeCodeText, EveryCodeOfTheKindTable) {
  const TextCase cases[] = {
      {2, "not found; code=2 (0x00000002)"},
      {3, "not found; code=3 (0x00000003)"},
      {1060, "not found; code=1060 (0x00000424)"},
      {5, "access denied; code=5 (0x00000005)"},
      {13, "invalid or unsupported data; code=13 (0x0000000d)"},
      {87, "invalid or unsupported data; code=87 (0x00000057)"},
      {32, "in use; code=32 (0x00000020)"},
      {33, "in use; code=33 (0x00000021)"},
      {170, "in use; code=170 (0x000000aa)"},
      {80, "already exists; code=80 (0x00000050)"},
      {183, "already exists; code=183 (0x000000b7)"},
      {109, "pipe closed; code=109 (0x0000006d)"},
      {232, "pipe closed; code=232 (0x000000e8)"},
      {233, "pipe closed; code=233 (0x000000e9)"},
      {121, "timeout; code=121 (0x00000079)"},
      {258, "timeout; code=258 (0x00000102)"},
      {1460, "timeout; code=1460 (0x000005b4)"},
      {10060, "timeout; code=10060 (0x0000274c)"},
      {12002, "timeout; code=12002 (0x00002ee2)"},
      {1223, "cancelled; code=1223 (0x000004c7)"},
      {1641, "restart required; code=1641 (0x00000669)"},
      {3010, "restart required; code=3010 (0x00000bc2)"},
      {10061, "network error; code=10061 (0x0000274d)"},
      {11001, "network error; code=11001 (0x00002af9)"},
      {12007, "network error; code=12007 (0x00002ee7)"},
      {12029, "network error; code=12029 (0x00002efd)"},
      {0x20000001, "unsafe path; code=536870913 (0x20000001)"},
      {0x20000002, "different service owner; code=536870914 (0x20000002)"},
      {0x20000003, "incompatible protocol; code=536870915 (0x20000003)"},
      {0x20000004, "foreign service; code=536870916 (0x20000004)"},
      {0x20000005, "task manager replacement active; code=536870917 (0x20000005)"},
      {0x20000006, "task manager replacement conflict; code=536870918 (0x20000006)"},
      {0x20000007, "task manager replacement update failed; code=536870919 (0x20000007)"},
      {0x20000009, "service authorization record missing or unreadable; code=536870921 (0x20000009)"},
      {0x2000000A, "scheduled task registration rejected; code=536870922 (0x2000000a)"},
      {0x20000101, "driver download failed; code=536871169 (0x20000101)"},
      {0x20000102, "driver package invalid; code=536871170 (0x20000102)"},
      {0x20000103, "driver signature invalid; code=536871171 (0x20000103)"},
      {0x20000104, "foreign driver; code=536871172 (0x20000104)"},
      {0x20000105, "driver not ready; code=536871173 (0x20000105)"},
      {0x20000106, "unsafe driver path; code=536871174 (0x20000106)"},
      {0x20000107, "writable driver store; code=536871175 (0x20000107)"},
      {0x20000108, "unsafe installer staging path; code=536871176 (0x20000108)"},
      {0x20000109, "unsupported legacy installation layout; code=536871177 (0x20000109)"},
      {0x2000010A, "driver device disabled; code=536871178 (0x2000010a)"},
  };
  // A failing row is named by its code, since the loop gives all rows the same source line.
  for (const TextCase& c : cases) EXPECT_EQ(native_code_text(c.code), c.text) << c.code;
}

// An unknown code still yields a text with its number. The rows sit in the gaps and at the edges
// of the known ranges: 0x2000001F and 0x20000034 lie directly on either side of the unsafe path
// family. 0x80070005 is not unwrapped to 5 here; that step belongs to native_code_from_hresult.
TEST(NativeCodeText, CodesWithoutKindReadAsNativeFailure) {
  const TextCase cases[] = {
      {0, "native failure; code=0 (0x00000000)"},
      {1, "native failure; code=1 (0x00000001)"},
      {0x20000000, "native failure; code=536870912 (0x20000000)"},
      {0x20000008, "native failure; code=536870920 (0x20000008)"},
      {0x2000000B, "native failure; code=536870923 (0x2000000b)"},
      {0x2000000C, "native failure; code=536870924 (0x2000000c)"},
      {0x2000001F, "native failure; code=536870943 (0x2000001f)"},
      {0x20000034, "native failure; code=536870964 (0x20000034)"},
      {0x20000100, "native failure; code=536871168 (0x20000100)"},
      {0x2000010B, "native failure; code=536871179 (0x2000010b)"},
      // A Win32 code with the customer bit set is not that Win32 code.
      {0x20000000 + 5 + 0x1000, "native failure; code=536875013 (0x20001005)"},
      {0x80004005, "native failure; code=2147500037 (0x80004005)"},
      {0x80070005, "native failure; code=2147942405 (0x80070005)"},
      {0xFFFFFFFF, "native failure; code=4294967295 (0xffffffff)"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(native_code_text(c.code), c.text) << c.code;
}

// The family is a grid of five items by four reasons, 20 codes without a gap from 0x20000020 to
// 0x20000033. The reason changes fastest, in the order writable, owner, reparse point,
// permissions. A new item or reason in the middle would therefore renumber the codes after it.
TEST(NativeCodeText, EveryCodeOfTheUnsafePathFamily) {
  const TextCase cases[] = {
      {0x20000020, "unsafe Program Files directory (writable); code=536870944 (0x20000020)"},
      {0x20000021, "unsafe Program Files directory (owner); code=536870945 (0x20000021)"},
      {0x20000022, "unsafe Program Files directory (reparse point); code=536870946 (0x20000022)"},
      {0x20000023, "unsafe Program Files directory (permissions); code=536870947 (0x20000023)"},
      {0x20000024, "unsafe protected directory (writable); code=536870948 (0x20000024)"},
      {0x20000025, "unsafe protected directory (owner); code=536870949 (0x20000025)"},
      {0x20000026, "unsafe protected directory (reparse point); code=536870950 (0x20000026)"},
      {0x20000027, "unsafe protected directory (permissions); code=536870951 (0x20000027)"},
      {0x20000028, "unsafe protected directory entry (writable); code=536870952 (0x20000028)"},
      {0x20000029, "unsafe protected directory entry (owner); code=536870953 (0x20000029)"},
      {0x2000002A, "unsafe protected directory entry (reparse point); code=536870954 (0x2000002a)"},
      {0x2000002B, "unsafe protected directory entry (permissions); code=536870955 (0x2000002b)"},
      {0x2000002C, "unsafe legacy runtime directory (writable); code=536870956 (0x2000002c)"},
      {0x2000002D, "unsafe legacy runtime directory (owner); code=536870957 (0x2000002d)"},
      {0x2000002E, "unsafe legacy runtime directory (reparse point); code=536870958 (0x2000002e)"},
      {0x2000002F, "unsafe legacy runtime directory (permissions); code=536870959 (0x2000002f)"},
      {0x20000030, "unsafe legacy runtime entry (writable); code=536870960 (0x20000030)"},
      {0x20000031, "unsafe legacy runtime entry (owner); code=536870961 (0x20000031)"},
      {0x20000032, "unsafe legacy runtime entry (reparse point); code=536870962 (0x20000032)"},
      {0x20000033, "unsafe legacy runtime entry (permissions); code=536870963 (0x20000033)"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(native_code_text(c.code), c.text) << c.code;
}

// A code is 0x20000020 plus four times the item's position plus the reason's position, both from
// zero. For the last item and last reason that is 4 * 4 + 3 = 19, or 0x13, which gives 0x20000033.
TEST(UnsafePathCode, ComposesAndSplitsByItemAndReason) {
  EXPECT_EQ(unsafe_path_code(UnsafeItem::programFilesDirectory, UnsafeReason::owner), 0x20000021u);
  EXPECT_EQ(unsafe_path_code(UnsafeItem::legacyRuntimeEntry, UnsafeReason::permissions), 0x20000033u);
  // Splitting goes the other way: 0x2A less 0x20 is 10, and 10 divided by 4 is 2 with remainder 2,
  // so both item and reason are the third of their kind.
  EXPECT_EQ(unsafe_path_item(0x2000002A), UnsafeItem::protectedDirectoryEntry);
  EXPECT_EQ(unsafe_path_reason(0x2000002A), UnsafeReason::reparsePoint);
  // One past the last code and one before the first must give no item, or a neighbouring code
  // would be read as a member of the family.
  EXPECT_EQ(unsafe_path_item(0x20000034), std::nullopt);
  EXPECT_EQ(unsafe_path_item(0x2000001F), std::nullopt);
  // This code reads as "unsafe path" in words but lies outside the grid, so it has no reason to
  // give.
  EXPECT_EQ(unsafe_path_reason(0x20000001), std::nullopt);
}

// Only values whose upper 16 bits are exactly 0x8007 are reduced. The same facility without the
// failure bit, 0x00070005, or with a further high bit, 0xC0070005, passes through unchanged, as
// does another facility. 0x80070000 is a failing HRESULT that still gives 0.
TEST(NativeCodeFromHresult, WrappedWin32ErrorsGiveTheirLowBits) {
  struct Case {
    std::uint32_t hresult;
    NativeCode code;
  };
  const Case cases[] = {
      {0x80070005, 5},
      {0x80070057, 87},
      {0x8007FFFF, 0xFFFF},
      {0x80070000, 0},
      {0x80004005, 0x80004005},
      {0x80080005, 0x80080005},
      {0x00070005, 0x00070005},
      {0xC0070005, 0xC0070005},
      {0, 0},
      {1, 1},
  };
  for (const Case& c : cases) {
    // The rows are written unsigned to be readable in hex; the function takes the signed 32-bit
    // form, and the cast keeps the bits.
    EXPECT_EQ(native_code_from_hresult(static_cast<std::int32_t>(c.hresult)), c.code) << c.hresult;
  }
}

// The code decides which path is shown: the given one, its parent, or a sibling folder of it. The
// result is empty when the code shows no path, when no path is given, or when the parent is needed
// and there is none.
TEST(IssueDetailText, DependsOnTheCodeAndThePath) {
  struct Case {
    NativeCode code;
    // No path and an empty path are different inputs: for 0x2000000C the first gives no text and
    // the second gives an empty one.
    std::optional<std::u16string_view> path;
    std::optional<std::string> text;
  };
  const std::u16string_view folder = u"C:\\Program Files\\Nevik Privileged";
  const Case cases[] = {
      // No path, no text; other codes never have one.
      {0x2000000C, std::nullopt, std::nullopt},
      {0x20000021, std::nullopt, std::nullopt},
      {5, folder, std::nullopt},
      {0x20000001, folder, std::nullopt},
      {0x2000000B, folder, std::nullopt},
      {0x20000034, folder, std::nullopt},
      // A refused start shows its path.
      {0x2000000C, u"C:\\Program Files\\Nevik\\nevik.exe", "C:\\Program Files\\Nevik\\nevik.exe"},
      {0x2000000C, u"", ""},
      // Program Files directory: the parent folder.
      {0x20000020, folder, "C:\\Program Files"},
      {0x20000023, u"D:/Programme/Nevik Privileged", "D:/Programme"},
      {0x20000021, u"C:\\Program Files\\Nevik Privileged\\", "C:\\Program Files"},
      {0x20000021, u"C:\\Nevik Privileged", "C:\\"},
      {0x20000021, u"C:\\", std::nullopt},
      {0x20000021, u"C:", std::nullopt},
      {0x20000021, u"Nevik Privileged", std::nullopt},
      {0x20000021, u"\\\\server\\share\\Nevik Privileged", "\\\\server\\share\\"},
      {0x20000021, u"\\\\server\\share", std::nullopt},
      {0x20000021, u"\\\\?\\C:\\Program Files\\Nevik Privileged", "\\\\?\\C:\\Program Files"},
      {0x20000021, u"\\\\?\\UNC\\server\\share\\Nevik Privileged", "\\\\?\\UNC\\server\\share\\"},
      // Protected directory and its entries: the path itself.
      {0x20000024, folder, "C:\\Program Files\\Nevik Privileged"},
      {0x2000002B, folder, "C:\\Program Files\\Nevik Privileged"},
      {0x20000025, u"Nevik Privileged", "Nevik Privileged"},
      // Legacy runtime: the folder beside the installation folder.
      {0x2000002C, folder, "C:\\Program Files\\Nevik Runtime"},
      {0x20000033, folder, "C:\\Program Files\\Nevik Runtime"},
      {0x20000030, u"D:/Programme/Nevik Privileged", "D:/Programme\\Nevik Runtime"},
      {0x2000002D, u"C:\\Nevik Privileged", "C:\\Nevik Runtime"},
      {0x2000002D, u"C:\\Program Files/Nevik Privileged//", "C:\\Program Files\\Nevik Runtime"},
      {0x2000002D, u"C:\\", std::nullopt},
      {0x2000002D, u"Nevik Privileged", std::nullopt},
  };
  for (const Case& c : cases) {
    // The UTF-16 path is converted for the failure message because a narrow stream cannot print
    // it.
    EXPECT_EQ(issue_detail_text(c.code, c.path), c.text)
        << std::hex << c.code << " " << (c.path ? text::to_utf8(*c.path) : "none");
  }
}

// Windows file names may hold unpaired surrogates, which UTF-8 cannot express. Each becomes
// U+FFFD, the bytes EF BF BD, and the rest of the path is kept.
TEST(IssueDetailText, UnshowableCharactersBecomeReplacementCharacters) {
  const std::u16string path = u"C:\\Program Files\\Nevik \xD800 Privileged";
  EXPECT_EQ(issue_detail_text(0x2000000C, path), "C:\\Program Files\\Nevik \xEF\xBF\xBD Privileged");
  EXPECT_EQ(issue_detail_text(0x20000024, path), "C:\\Program Files\\Nevik \xEF\xBF\xBD Privileged");
  // A lone low surrogate stands before a proper pair. Only the first is replaced; the pair must
  // come out as one four-byte character, in the derived sibling and in the parent alike.
  const std::u16string parent = u"C:\\\xDC00\xD83D\xDE00\\Nevik Privileged";
  EXPECT_EQ(issue_detail_text(0x2000002C, parent), "C:\\\xEF\xBF\xBD\xF0\x9F\x98\x80\\Nevik Runtime");
  EXPECT_EQ(issue_detail_text(0x20000020, parent), "C:\\\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace nevik::diagnostics

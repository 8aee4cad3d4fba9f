/*
 * Checks how classify_message_text turns free error text into a short fixed description. Each
 * table of messages and expected results goes through expect_all, which calls the classifier once
 * per row. The rows fix an order of attempts: "os error N" first, then a wrapped Win32 HRESULT,
 * then a number in parentheses after a full stop, then another failing HRESULT, with keywords for
 * text that yields no code. "operation failed" is the answer when nothing fits. The last tests fix
 * the bound of 4096 characters.
 */
#include "diagnostics/classify.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace nevik::diagnostics {
namespace {

// One row: the raw text and the whole string that must come back. Both view string literals, which
// live as long as the program, so a row owns nothing.
struct Case {
  std::string_view message;
  std::string_view result;
};

// Takes a half-open range. EXPECT_EQ lets the walk go on after a mismatch, so one run reports
// every wrong row.
void expect_all(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    // All rows fail at this same source line, so the message text is what tells them apart.
    EXPECT_EQ(classify_message_text(c->message), c->result) << "message: " << c->message;
  }
}

// Case does not matter, and a letter or digit directly before "os" spoils the match while an
// underscore does not. The number must fit in 32 bits: 4294967295 passes and 4294967296 is
// refused, but leading zeros do no harm. A code without a kind comes back as the bare "os error
// N".
TEST(ClassifyMessageText, OsErrorForm) {
  const Case cases[] = {
      {"Access is denied. (os error 5)", "access denied (os error 5)"},
      {"ACCESS DENIED (OS ERROR 5)", "access denied (os error 5)"},
      {"os error 2", "not found (os error 2)"},
      {"xos error 5", "operation failed"},
      {"9os error 5", "operation failed"},
      {"_os error 5", "access denied (os error 5)"},
      {"os error 4294967296", "operation failed"},
      {"os error 4294967295", "os error 4294967295"},
      {"os error 000000000000000000005", "access denied (os error 5)"},
      {"os error ", "operation failed"},
      {"os error x", "operation failed"},
      {"os error5", "operation failed"},
      // The first occurrence that passes decides.
      {"xos error 5 then os error 32", "in use (os error 32)"},
      {"os error 99999999999 then os error 87", "invalid or unsupported data (os error 87)"},
      {"os error 3010 (0x80070005)", "os error 3010"},
      {"os error 1641", "os error 1641"},
      {"os error 536870913", "os error 536870913"},
      {"os error 12029", "network error (os error 12029)"},
  };
  expect_all(std::begin(cases), std::end(cases));
}

// The last step names the kind of exactly these 24 codes: table K without
// the restart codes and the product codes.
TEST(ClassifyMessageText, KindOfEveryListedCodeAndOfNoOther) {
  // The rows at the end guard the gap between two lists: native_code_text has words for 3010 and
  // 536870913, yet both must stay bare here.
  const Case cases[] = {
      {"os error 2", "not found (os error 2)"},
      {"os error 3", "not found (os error 3)"},
      {"os error 1060", "not found (os error 1060)"},
      {"os error 5", "access denied (os error 5)"},
      {"os error 13", "invalid or unsupported data (os error 13)"},
      {"os error 87", "invalid or unsupported data (os error 87)"},
      {"os error 32", "in use (os error 32)"},
      {"os error 33", "in use (os error 33)"},
      {"os error 170", "in use (os error 170)"},
      {"os error 80", "already exists (os error 80)"},
      {"os error 183", "already exists (os error 183)"},
      {"os error 109", "pipe closed (os error 109)"},
      {"os error 232", "pipe closed (os error 232)"},
      {"os error 233", "pipe closed (os error 233)"},
      {"os error 121", "timeout (os error 121)"},
      {"os error 258", "timeout (os error 258)"},
      {"os error 1460", "timeout (os error 1460)"},
      {"os error 10060", "timeout (os error 10060)"},
      {"os error 12002", "timeout (os error 12002)"},
      {"os error 1223", "cancelled (os error 1223)"},
      {"os error 10061", "network error (os error 10061)"},
      {"os error 11001", "network error (os error 11001)"},
      {"os error 12007", "network error (os error 12007)"},
      {"os error 12029", "network error (os error 12029)"},
      // Not in the list, though some have a kind text of their own.
      {"os error 0", "os error 0"},
      {"os error 4", "os error 4"},
      {"os error 1641", "os error 1641"},
      {"os error 3010", "os error 3010"},
      {"os error 536870913", "os error 536870913"},
      {"os error 536870917", "os error 536870917"},
      {"os error 536870945", "os error 536870945"},
      {"os error 536871169", "os error 536871169"},
  };
  expect_all(std::begin(cases), std::end(cases));
}

// The form is 0x8007 and four more hex digits, so seven or nine digits in all are refused, as is a
// letter directly in front. The low 16 bits are the Win32 code: 0x80070057 gives 0x57, which is
// 87.
TEST(ClassifyMessageText, WrappedWin32Hresult) {
  const Case cases[] = {
      {"Access is denied. (0x80070005)", "access denied (os error 5)"},
      {"failed (0x80070057)", "invalid or unsupported data (os error 87)"},
      {"failed (0X80070057)", "invalid or unsupported data (os error 87)"},
      {"failed (0x8007057)", "operation failed"},
      {"failed (0x800700571)", "operation failed"},
      {"failed x0x80070057", "operation failed"},
      // A foreign facility first does not hide a later wrapped error.
      {"0x80004005 then 0x80070020", "in use (os error 32)"},
      {"0x80070bc2", "os error 3010"},
      {"0x800704c7", "cancelled (os error 1223)"},
  };
  expect_all(std::begin(cases), std::end(cases));
}

// The number counts only after a full stop, ASCII or ideographic, with at most white space
// between. Five digits pass and six do not. In "Done. (x) (3)" a closing parenthesis stands before
// the second group, so 3 is not taken.
TEST(ClassifyMessageText, ParenthesisedNumberAfterASentence) {
  // Some literals are split before 87 because a hex escape swallows all hex digits that follow it.
  const Case cases[] = {
      {"\xE6\x8B\x92\xE7\xBB\x9D\xE8\xAE\xBF\xE9\x97\xAE\xE3\x80\x82 (5)", "access denied (os error 5)"},
      {"Zugriff verweigert. (5)", "access denied (os error 5)"},
      {"Done. (32)", "in use (os error 32)"},
      {"Done.(32)", "in use (os error 32)"},
      {"Done. \t\xE3\x80\x80\xC2\xA0 (32)", "in use (os error 32)"},
      // Full-width parentheses close only with their own kind.
      {"Done\xE3\x80\x82\xEF\xBC\x88" "87\xEF\xBC\x89", "invalid or unsupported data (os error 87)"},
      {"Done. \xEF\xBC\x88" "87)", "operation failed"},
      {"Done. (87\xEF\xBC\x89", "operation failed"},
      {"denied (5)", "operation failed"},
      {"(5)", "operation failed"},
      {" (5)", "operation failed"},
      {"Done. (123456)", "operation failed"},
      {"Done. (99999)", "os error 99999"},
      {"Done. ()", "operation failed"},
      {"Done. (5 )", "operation failed"},
      {"Done. (5", "operation failed"},
      // A failing parenthesis does not stop the walk.
      {"Done (1). Then. (2)", "not found (os error 2)"},
      {"Done. (x) (3)", "operation failed"},
      {"Done. (x). (3)", "not found (os error 3)"},
      // The earlier forms win.
      {"Done. (5) os error 32", "in use (os error 32)"},
      {"Done. (5) 0x80070020", "in use (os error 32)"},
      {"Done. (5) 0x80004005", "access denied (os error 5)"},
  };
  expect_all(std::begin(cases), std::end(cases));
}

// The top bit marks failure, so 0x80004005 is shown while 0x7fffffff is passed over and leaves the
// keyword to decide. In the last row two numbers directly follow a letter, which leaves
// 0xC0000005.
TEST(ClassifyMessageText, AnyFailingHresult) {
  const Case cases[] = {
      {"error 0x80004005", "hresult 0x80004005"},
      {"error 0X8000FFFF", "hresult 0x8000ffff"},
      {"0x00000005", "operation failed"},
      {"0x7fffffff timeout", "timeout"},
      {"a0x80004005 b0x80004005 0xC0000005", "hresult 0xc0000005"},
  };
  expect_all(std::begin(cases), std::end(cases));
}

// Rows with two keywords fix the order: access before timeout, timeout before cancelled, signature
// before not found, not found before network. Moving a group in the classifier changes these
// answers.
TEST(ClassifyMessageText, KeywordsInOrder) {
  const Case cases[] = {
      {"", "operation failed"},
      {"something broke", "operation failed"},
      {"Access Denied", "access denied"},
      {"access is denied", "access denied"},
      {"Permission denied by policy, timed out", "access denied"},
      {"Timed out", "timeout"},
      {"TIMEOUT while cancelling", "timeout"},
      {"Canceled by user", "cancelled"},
      {"bad signature; not found", "signature or certificate validation failed"},
      {"Certificate expired", "signature or certificate validation failed"},
      {"file not found over the network", "not found"},
      {"key does not exist", "not found"},
      {"Network unreachable", "network error"},
      {"connection reset", "network error"},
      {"HTTP 500", "network error"},
      {"DNS lookup", "network error"},
      {"invalid data", "invalid or unsupported data"},
      {"Unsupported version", "invalid or unsupported data"},
      {"incompatible protocol", "invalid or unsupported data"},
      // Only ASCII letters are folded.
      {"\xC3\x85" "CCESS DENIED", "operation failed"},
  };
  expect_all(std::begin(cases), std::end(cases));
}

TEST(ClassifyMessageText, LooksAtTheFirst4096CharactersOnly) {
  const std::string code = "os error 5";
  // 4086 dashes and the 10 characters of the code make 4096, so the digit is the last character
  // seen.
  EXPECT_EQ(classify_message_text(std::string(4086, '-') + code), "access denied (os error 5)");
  // One character more pushes the digit out: "os error " then nothing.
  EXPECT_EQ(classify_message_text(std::string(4087, '-') + code), "operation failed");
  EXPECT_EQ(classify_message_text(std::string(4096, ' ') + "access denied"), "operation failed");
  // 4083 spaces and 13 characters fill the bound; one space more leaves "access denie", which is
  // no keyword.
  EXPECT_EQ(classify_message_text(std::string(4083, ' ') + "access denied"), "access denied");
  EXPECT_EQ(classify_message_text(std::string(4084, ' ') + "access denied"), "operation failed");
  // Far beyond the bound, whatever follows is never seen.
  EXPECT_EQ(classify_message_text(std::string(4096, '-') + std::string(1 << 20, 'x') + code),
            "operation failed");
}

TEST(ClassifyMessageText, CutsByCharactersNotBytes) {
  // 4086 three-byte characters then "os error 5": 4096 characters in all,
  // more than 12000 bytes.
  std::string wide;
  // Each character here takes three bytes, so a bound of 4096 bytes would lose the code.
  for (int i = 0; i < 4086; ++i) wide += "\xE3\x80\x80";
  EXPECT_EQ(classify_message_text(wide + "os error 5"), "access denied (os error 5)");
  EXPECT_EQ(classify_message_text(wide + "\xE3\x80\x80" + "os error 5"), "operation failed");
  // Four-byte characters fill the byte budget exactly.
  std::string astral;
  for (int i = 0; i < 4083; ++i) astral += "\xF0\x9F\x98\x80";
  EXPECT_EQ(classify_message_text(astral + "access denied"), "access denied");
  EXPECT_EQ(classify_message_text(astral + "\xF0\x9F\x98\x80" + "access denied"), "operation failed");
  // Each ill-formed byte counts as one character.
  EXPECT_EQ(classify_message_text(std::string(4086, '\xFF') + "os error 5"), "access denied (os error 5)");
  EXPECT_EQ(classify_message_text(std::string(4087, '\xFF') + "os error 5"), "operation failed");
  // 0x80 is a continuation byte with no lead byte, a different error from 0xFF, but it must count
  // the same.
  EXPECT_EQ(classify_message_text(std::string(4086, '\x80') + "os error 5"), "access denied (os error 5)");
  EXPECT_EQ(classify_message_text(std::string(4087, '\x80') + "os error 5"), "operation failed");
  std::string truncated;
  // The two bytes of a cut-off character count together as one. Counted singly they would come to
  // 8172 and put the code out of reach.
  for (int i = 0; i < 4086; ++i) truncated += "\xE3\x80";
  EXPECT_EQ(classify_message_text(truncated + "os error 5"), "access denied (os error 5)");
  EXPECT_EQ(classify_message_text(truncated + "\xE3\x80" + "os error 5"), "operation failed");
}

// 4086 dots leave room for "os error 1", so the 2 is lost and code 1, which has no kind, is
// reported.
TEST(ClassifyMessageText, ACodeCutByTheBoundKeepsItsFirstDigits) {
  const std::string message = std::string(4096 - 10, '.') + "os error 12";
  EXPECT_EQ(classify_message_text(message), "os error 1");
}

}  // namespace
}  // namespace nevik::diagnostics

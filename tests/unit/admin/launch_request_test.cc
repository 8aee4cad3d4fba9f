/*
 * Checks the two steps that turn an elevated launch request into text: the struct becomes compact
 * JSON, and that JSON becomes hex digits. The expectations fix the exact bytes, the number ranges
 * and the one accepted form of the nonce, and the last test runs both steps in a row.
 */
#include "admin/launch_request.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace nevik::admin {
namespace {

constexpr std::string_view nonce = "0123abcd-4567-89ef-0123-456789abcdef";

TEST(AdminLaunchRequestJson, CompactMembersInTheirFixedOrder) {
  const AdminLaunchRequest request{std::string(nonce), 4242, 133497602400000000ull, true, false};
  const auto json = admin_launch_request_json(request);
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(*json,
            R"({"nonce":"0123abcd-4567-89ef-0123-456789abcdef","pid":4242,)"
            R"("created":133497602400000000,"hidden":true,"updated":false,"task_manager":null})");
}

TEST(AdminLaunchRequestJson, FullRangesOfTheNumbersAreWrittenExactly) {
  // The largest 32-bit and 64-bit values. 18446744073709551615 is far above 2^53, so a number that
  // went through a double would come back changed.
  const AdminLaunchRequest request{std::string(nonce), 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull, false,
                                   true};
  const auto json = admin_launch_request_json(request);
  ASSERT_TRUE(json.has_value());
  const auto parsed = nlohmann::json::parse(*json);
  EXPECT_EQ(parsed["pid"].get<std::uint64_t>(), 4294967295ull);
  EXPECT_EQ(parsed["created"].get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_EQ(parsed["hidden"], false);
  EXPECT_EQ(parsed["updated"], true);
  EXPECT_TRUE(parsed["task_manager"].is_null());
}

TEST(AdminLaunchRequestJson, ANonceOutsideItsFormIsRefusedWith13) {
  // Each entry breaks one rule: empty, upper-case letters, braces around it, a quote as the last
  // character (which would end the JSON string early), and a digit where the first hyphen belongs.
  for (const std::string_view bad :
       {"", "0123ABCD-4567-89ef-0123-456789abcdef", "{0123abcd-4567-89ef-0123-456789abcdef}",
        "0123abcd-4567-89ef-0123-456789abcde\"", "0123abcd04567-89ef-0123-456789abcdef"}) {
    const AdminLaunchRequest request{std::string(bad), 1, 2, false, false};
    const auto json = admin_launch_request_json(request);
    ASSERT_FALSE(json.has_value()) << bad;
    EXPECT_EQ(json.error(), 13u) << bad;
  }
}

TEST(AdminLaunchRequestHex, TwoLowerCaseDigitsPerByteInByteOrder) {
  EXPECT_EQ(hex_text(""), "");
  EXPECT_EQ(hex_text(R"({"a":1})"), "7b2261223a317d");
  // The length 4 is given because the literal starts with a NUL, which would otherwise end it at
  // once.
  EXPECT_EQ(hex_text(std::string_view("\x00\x0f\xf0\xff", 4)), "000ff0ff");
}

TEST(AdminLaunchRequestHex, AWholeRequestDoublesInLengthWithOnlyHexDigits) {
  const AdminLaunchRequest request{std::string(nonce), 7, 8, false, false};
  const auto json = admin_launch_request_json(request);
  ASSERT_TRUE(json.has_value());
  const auto hex = hex_text(*json);
  EXPECT_EQ(hex.size(), 2 * json->size());
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(hex.substr(0, 20), "7b226e6f6e6365223a22");  // {"nonce":"
}

}  // namespace
}  // namespace nevik::admin

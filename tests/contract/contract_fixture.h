/*
 * Gives each contract test a fresh host and short helpers that open, fill and name things through
 * its seam. GoogleTest makes a new SeamContract for each test, so host and sys are ready before
 * the body runs, and TearDown afterwards checks that nothing was left open. Handles local to the
 * test body have gone by then; handles kept as members of a derived fixture have not.
 */
#pragma once
// The fixture of the seam contract tests: the host's seam, its scratch folder,
// and the check that a test left no object open.

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "call_result.h"
#include "contract/contract_system.h"
#include "text/utf.h"

namespace nevik::contract {

inline constexpr std::uint32_t still_active = 259;

inline std::u16string decimal(std::uint32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

inline std::span<const std::byte> bytes(std::string_view text) { return std::as_bytes(std::span(text)); }

class SeamContract : public ::testing::Test {
 protected:
  void TearDown() override {
    if (host->counts_framework_handles() && (HasFailure() || IsSkipped())) return;
    if (const auto left = host->objects_left_open()) {
      EXPECT_EQ(*left, 0u) << host->describe_open_objects();
    }
  }

  std::u16string scratch(std::u16string_view name) const {
    return host->scratch_folder() + u"\\" + std::u16string(name);
  }

  // A name of this process alone, so runs side by side never meet.
  std::u16string event_name(std::u16string_view what) {
    return u"Local\\Nevik.Contract." + decimal(sys.processes.current_process_id()) + u"." +
           std::u16string(what);
  }

  os::Handle open(const std::u16string& path, std::uint32_t access, std::uint32_t share,
                  std::uint32_t disposition, std::uint32_t attributes = os::file_attribute::normal) {
    auto file = sys.files.create_file(os::FileOpen{path, access, share, disposition, attributes});
    // A failed open is recorded but does not stop the test: the caller gets an empty handle and
    // must test it, as put does.
    EXPECT_TRUE(file.has_value()) << text::to_utf8(path) << ": " << error_of(file);
    return file ? std::move(*file) : os::Handle();
  }

  void put(const std::u16string& path, std::string_view content,
           std::uint32_t attributes = os::file_attribute::normal) {
    os::Handle file = open(path, os::access::generic_write, 0, os::disposition::create_new,
                           attributes);
    // ASSERT leaves put alone, not the test that called it. With create_new, a name that already
    // exists ends up here too.
    ASSERT_TRUE(file);
    const auto written = sys.files.write_file(file, bytes(content));
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(*written, content.size());
  }

  // Starts the long-running program suspended and, if it started, ends it.
  std::expected<std::uint32_t, os::Win32Code> start_suspended_and_terminate() {
    os::ProcessCreation creation;
    creation.application_name = host->long_running_program();
    creation.command_line = host->long_running_command_line();
    creation.creation_flags = os::creation_flag::create_suspended;
    auto created = sys.processes.create_process(creation);
    if (!created) return std::unexpected(created.error());
    // The process was created suspended, so it ends without its program having run. The wait
    // checks that it is gone before its id is returned.
    EXPECT_EQ(error_of(sys.processes.terminate_process(created->process, 1)), os::error::success);
    EXPECT_EQ(sys.sync.wait_one(created->process, 10'000), os::wait::object_0);
    return created->process_id;
  }

  std::unique_ptr<ContractHost> host = make_contract_host();
  // Declared after host because members are initialised in that order, and this one needs host.
  os::System& sys = host->system();
};

}  // namespace nevik::contract

#ifndef TOLM_TESTS_SCRATCH_DIR_H_
#define TOLM_TESTS_SCRATCH_DIR_H_

#include <filesystem>
#include <string>
#include <string_view>

// A fresh folder below the system's temporary folder, removed with
// everything in it when the test ends (even after a failed check).
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Makes this folder the current directory until the end of the test.
  void enter();

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Small file helpers for fixtures.
void write_file(const std::filesystem::path& file, std::string_view contents);
std::string read_file(const std::filesystem::path& file);

// Where `actual` first differs from `expected` ("byte 430034: 0x90, not
// 0x04", or a difference in size), or an empty text when they are equal:
// one line, however large the two are.
std::string first_difference(std::string_view expected,
                             std::string_view actual);

#endif  // TOLM_TESTS_SCRATCH_DIR_H_

/*
 * Reads a source-tree file and cuts marked passages from it; a missing file or marker fails the
 * test without stopping it and yields empty text.
 */
#include "source_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

std::string read_source_file(const std::string& name) {
  std::ifstream in(std::string(TOLM_SOURCE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << name;
  std::string text{std::istreambuf_iterator<char>(in),
                   std::istreambuf_iterator<char>()};
  std::erase(text, '\r');
  return text;
}

std::string between(const std::string& text,
                    const std::string& from,
                    const std::string& to) {
  std::size_t start = text.find(from);
  EXPECT_NE(std::string::npos, start) << from;
  std::size_t end = text.find(to, start);
  EXPECT_NE(std::string::npos, end) << to;
  // The piece keeps `from` and stops before `to`: "a=1;b" cut from "a=" to ";" gives "a=1".
  if (start == std::string::npos || end == std::string::npos)
    return {};
  return text.substr(start, end - start);
}

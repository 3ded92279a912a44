// A matcher of captured output: every text occurs, each after the end of the one before it.
#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

MATCHER_P(ContainsInOrder, texts, "contains, in this order: " + ::testing::PrintToString(texts)) {
  const std::string& text = arg;
  size_t at = 0;
  for (const std::string& part : std::vector<std::string>(texts)) {
    const size_t found = text.find(part, at);
    if (found == std::string::npos) {
      *result_listener << "missing, or not after the text before it: " << ::testing::PrintToString(part);
      return false;
    }
    at = found + part.size();
  }
  return true;
}

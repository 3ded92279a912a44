// Publishes the process-wide registry once every static registration of the test binary has run.
#include <gtest/gtest.h>

#include "cpu/translated_function_registry.h"

namespace {
class PublishedRegistry : public testing::Environment {
 public:
  void SetUp() override { TranslatedFunctionRegistry::Finalize(); }
};
const testing::Environment* const g_publishedRegistry = testing::AddGlobalTestEnvironment(new PublishedRegistry);
}  // namespace

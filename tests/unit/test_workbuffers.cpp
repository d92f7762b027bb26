// The work buffers made at start-up: their sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "varkel/source/input.h"
#include "varkel/base/workbuffers.h"

namespace {

class WorkBuffers : public testing::Test {
 protected:
  void SetUp() override { makeWorkBuffers(); }
};

}  // namespace

TEST_F(WorkBuffers, AreMadeEmptyAndHoldTheirWholeSize) {
  for (char* b : {lumetraWidth, lumetraHeight, codebase}) {
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b, "");
    memset(b, 'x', nameBufferSize);  // the sanitizer run sees a buffer made too small
  }
  memset(inputBuffer, 'x', inputBufferSize);
}

// The hint of the files a caller is about to open: this thread's innermost one, the one around
// it again once it is gone, what a server prepared for it released with it.
#include "win/opening_ahead.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

TEST(OpeningAhead, InnermostHintOfThisThreadUntilItIsGone) {
  EXPECT_EQ(plat::OpeningAhead::Current(), nullptr);
  std::weak_ptr<void> outerWork, innerWork;
  {
    plat::OpeningAhead outer({"C:\\a.jpg", "C:\\b.jpg"});
    EXPECT_EQ(plat::OpeningAhead::Current(), &outer);
    auto prepared = std::make_shared<int>(1);
    outerWork = prepared;
    outer.prepared() = std::move(prepared);
    {
      plat::OpeningAhead inner({"C:\\c.jpg"});
      EXPECT_EQ(plat::OpeningAhead::Current(), &inner);
      auto work = std::make_shared<int>(2);
      innerWork = work;
      inner.prepared() = std::move(work);
      // Another thread has no hint of its own.
      std::thread([] { EXPECT_EQ(plat::OpeningAhead::Current(), nullptr); }).join();
    }
    EXPECT_TRUE(innerWork.expired());
    EXPECT_EQ(plat::OpeningAhead::Current(), &outer);
    EXPECT_EQ(outer.files().size(), 2u);
    EXPECT_FALSE(outerWork.expired());
  }
  EXPECT_TRUE(outerWork.expired());
  EXPECT_EQ(plat::OpeningAhead::Current(), nullptr);
}

}  // namespace

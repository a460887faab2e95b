/*
 * Chains the hints of a thread through outer_: constructing one makes it current, destroying it
 * restores the one before, so they must end in reverse order.
 */
#include "win/opening_ahead.h"

#include <utility>

namespace plat {

namespace {
thread_local OpeningAhead* current = nullptr;
}  // namespace

OpeningAhead::OpeningAhead(std::vector<std::string> files)
    : files_(std::move(files)), outer_(current) {
  current = this;
}

OpeningAhead::~OpeningAhead() {
  // The outer hint is current again before the prepared work is released.
  current = outer_;
  prepared_.reset();
}

OpeningAhead* OpeningAhead::Current() {
  return current;
}

}  // namespace plat

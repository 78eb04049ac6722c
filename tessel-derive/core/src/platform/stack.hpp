// Guard against running out of stack in recursive code (the parser).
#pragma once

namespace tessel {

// Marks the current thread's stack bounds for the duration of one macro
// call; nested guards are allowed and the outermost one wins.
class StackScope {
 public:
  StackScope();
  ~StackScope();
  StackScope(const StackScope&) = delete;
  StackScope& operator=(const StackScope&) = delete;

 private:
  bool owner_ = false;
};

// True when less than a safety margin of stack is left below the current
// frame. Without a StackScope (or where the bounds are unknown) it falls
// back to a conservative fixed budget measured from the first call.
bool stack_low();

}  // namespace tessel

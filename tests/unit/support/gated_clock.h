#pragma once
// A fake com::Clock for waits on real child processes. Virtual time moves only
// by the program's sleeps, and a sleep first waits (for real) until the
// test's gate for that moment is open: a deadline cannot pass before a child
// has done what the test waits for, however slow the machine is.
#include <cstdint>
#include <functional>

namespace qaro_test {

class GatedClock {
 public:
  GatedClock();   // installs itself, virtual time 0, every gate open
  ~GatedClock();  // restores the real clock
  GatedClock(const GatedClock&) = delete;
  GatedClock& operator=(const GatedClock&) = delete;

  // Every sleep that would end at or after atMs (virtual) waits until open()
  // says true; open is asked again every 20 ms and may act (make a file) on
  // the way. A gate that stays shut for two minutes fails the test.
  void gate(uint64_t atMs, std::function<bool()> open);
  uint64_t nowMs() const;
};

}  // namespace qaro_test

// Console traces collected in memory and handed to standard output in large
// pieces: a search or a load prints many short lines, and writing each one
// out on its own costs more than the work it traces.
#pragma once

#include <string>

class TraceBuffer {
 public:
  TraceBuffer() = default;
  // A buffer that prints nothing, for work done without its traces.
  struct Silent {};
  explicit TraceBuffer(Silent) : silent_(true) {}
  ~TraceBuffer() { flush(); }
  TraceBuffer(const TraceBuffer&) = delete;
  TraceBuffer& operator=(const TraceBuffer&) = delete;

  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Hands what is collected to standard output (through stdio, so the
  // order with the program's other printf lines is kept).
  void flush();

 private:
  std::string text_;
  bool silent_ = false;
};

// Console traces collected in memory and handed to standard output in large
// pieces: a search or a load prints many short lines, and writing each one
// out on its own costs more than the work it traces.
#pragma once

#include <initializer_list>
#include <string>

class TraceBuffer {
 public:
  TraceBuffer() = default;
  // A buffer that prints nothing, for work done without its traces: with
  // it nothing is even formatted.
  struct Silent {};
  explicit TraceBuffer(Silent) : m_silent(true) {}
  // Collects into `into` instead of standard output.
  explicit TraceBuffer(std::string* into) : m_into(into) {}
  ~TraceBuffer() { flush(); }
  TraceBuffer(const TraceBuffer&) = delete;
  TraceBuffer& operator=(const TraceBuffer&) = delete;

  bool on() const { return !m_silent; }
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The same text as print("%s", text) and print("%f", value), without the
  // cost of a format: the search's traces are mostly these.
  void text(const char* text);
  void fixed(double value);
  // The values as "%f", one blank between them, then `end`: one line of
  // the search's traces in one piece.
  void fixedLine(std::initializer_list<double> values, const char* end);
  // Hands what is collected to standard output (through stdio, so the
  // order with the program's other printf lines is kept).
  void flush();

 private:
  void maybeFlush();

  std::string m_text;
  std::string* m_into = nullptr;
  bool m_silent = false;
};

// Writes `value` as printf's "%f" does (six decimals, exact rounding of the
// binary value, ties to even; "nan", "inf" with their signs) into `out`,
// which holds at least 32 characters; returns the length, or 0 when the
// value is too large for this (the caller formats it with printf then).
int format_fixed6(double value, char* out);

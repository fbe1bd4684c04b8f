// Test support: a manager whose components run on stepped execution
// contexts, probes that feed and watch their ports in-process, and a
// capture of the component logger.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/Component.h"

namespace RTC {
namespace testing {

template <class T>
struct Reader {
  T value{};
  InPort<T> port{"probe_in", value, InPortKind::Stream};  // a test sees every sample
  // Every unread sample, oldest first.
  std::vector<T> drain() {
    std::vector<T> out;
    while (port.read()) out.push_back(value);
    return out;
  }
};

template <class T>
struct Writer {
  T value{};
  OutPort<T> port{"probe_out", value};
  bool write(const T& sample) { return port.write(sample); }
};

class Harness {
 public:
  explicit Harness(const Skeln::Properties& extra = Skeln::Properties());
  ~Harness();
  Manager& manager() { return *manager_; }

  // Registers the component's factory through its module entry and
  // creates one instance (null when creation fails).
  DataFlowComponentBase* create(ModuleInitProc init, const char* creation);
  ReturnCode_t activate(DataFlowComponentBase* c);
  ReturnCode_t deactivate(DataFlowComponentBase* c);
  ReturnCode_t reset(DataFlowComponentBase* c);
  void step(DataFlowComponentBase* c, int cycles = 1);
  SteppedExecutionContext& context(DataFlowComponentBase* c);

  template <class T>
  std::unique_ptr<Reader<T>> listen(DataFlowComponentBase* c, const std::string& outPort) {
    auto reader = std::make_unique<Reader<T>>();
    OutPortBase* out = c->findOutPort(outPort);
    if (out == nullptr) fail("listen", outPort, "");
    if (auto connected = connectPorts(*out, reader->port); !connected) fail("listen", outPort, connected.error());
    return reader;
  }
  template <class T>
  std::unique_ptr<Writer<T>> feed(DataFlowComponentBase* c, const std::string& inPort) {
    auto writer = std::make_unique<Writer<T>>();
    InPortBase* in = c->findInPort(inPort);
    if (in == nullptr) fail("feed", inPort, "");
    if (auto connected = connectPorts(writer->port, *in); !connected) fail("feed", inPort, connected.error());
    return writer;
  }

 private:
  static void fail(const char* what, const std::string& port, const std::string& error);
  std::unique_ptr<Manager> manager_;
};

// Collects the component logger's messages while it lives (threshold TRACE
// unless given).
class LogCapture {
 public:
  explicit LogCapture(int threshold = Logger::TRACE);
  ~LogCapture();
  struct Line {
    int level;
    std::string name;
    std::string message;
  };
  std::vector<Line> lines() const;
  // Messages only, optionally of one level.
  std::vector<std::string> messages(int level = -1) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  int previous_;
};

}  // namespace testing
}  // namespace RTC

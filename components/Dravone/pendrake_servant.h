// Servant of the stop/go service: a call only raises a flag; the motor
// driver's cycle takes and clears it.
#pragma once

#include <atomic>

#include "DravonePro.hh"

class PendrakeSVC_impl : public virtual POA_Pendrake, public virtual PortableServer::RefCountServantBase {
 public:
  PendrakeSVC_impl() = default;
  ~PendrakeSVC_impl() override = default;

  // Run on the ORB's request threads.
  void Stop() override;
  void Go() override;

  // Set by the calls, cleared by the cycle (exchange(false) takes a flag).
  std::atomic<bool> goRequested{false};
  std::atomic<bool> stopRequested{false};
};

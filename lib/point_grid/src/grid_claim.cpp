// The claim on the process's one grid. This library is shared, so every
// module of a process that links it sees the same tables and the same claim.
#include <mutex>

#include "nearest.h"

namespace {

std::mutex g_claim_mutex;
const void* g_claim_owner = nullptr;
std::string g_claim_name;

}  // namespace

bool claim_grid(const void* owner, const std::string& name) {
  std::lock_guard<std::mutex> lock(g_claim_mutex);
  if (g_claim_owner != nullptr && g_claim_owner != owner) return false;
  g_claim_owner = owner;
  g_claim_name = name;
  return true;
}

void release_grid(const void* owner) {
  std::lock_guard<std::mutex> lock(g_claim_mutex);
  if (g_claim_owner != owner) return;
  g_claim_owner = nullptr;
  g_claim_name.clear();
}

std::string grid_holder() {
  std::lock_guard<std::mutex> lock(g_claim_mutex);
  return g_claim_name;
}
